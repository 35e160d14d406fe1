// A small corner badge: the app version, a VPN dot and the device's public addresses.
import { usePathname } from 'expo-router';
import { useEffect, useState } from 'react';
import { StyleSheet, View, useWindowDimensions, type TextStyle } from 'react-native';
import { useSafeAreaInsets } from 'react-native-safe-area-context';

import { useApp } from '../services/appStore';
import { APP_VERSION } from '../services/appVersion';
import { serviceAddressReader, type IpState, type IpStore } from '../services/publicIp';
import { useSession } from '../services/session';
import type { VpnManager, VpnStateSnapshot } from '../services/vpnManager';
import { usePublicIp, useVpnManager } from '../services/vpnProvider';
import { C, TVSAFE, WIDE_MIN_WIDTH_PX } from './theme';
import { Txt } from './Txt';

export const BADGE_POLL_MS = 1_500;
const EDGE_PX = 12;
const WIDE_TOP_EXTRA_PX = 44;

/** The badge's address text. */
function badgeText(ip: IpState): string {
  if (ip.direto && ip.viaVpn) return `${ip.direto} → ${ip.viaVpn}`;
  return ip.viaVpn ?? ip.direto ?? ip.erro ?? '—';
}

interface Snapshot {
  vpn: VpnStateSnapshot;
  ip: IpState;
}

const snapshot = (vpn: VpnManager, ips: IpStore): Snapshot => ({ vpn: vpn.vpnState(), ip: ips.ipState() });

export function StatusBadge() {
  const { activated, api, auth } = useSession();
  const { state } = useApp();
  const pathname = usePathname();
  const { width } = useWindowDimensions();
  const insets = useSafeAreaInsets();
  const vpn = useVpnManager();
  const ips = usePublicIp();
  const [snap, setSnap] = useState(() => snapshot(vpn, ips));

  useEffect(() => {
    const timer = setInterval(() => setSnap(snapshot(vpn, ips)), BADGE_POLL_MS);
    return () => clearInterval(timer);
  }, [vpn, ips]);

  const up = snap.vpn.state === 'no-ar';
  useEffect(() => {
    if (!activated) return;
    void ips.lerIp(serviceAddressReader(api, auth), up ? 'vpn' : 'direto', 3);
  }, [ips, up, activated, api, auth]);

  if (pathname.startsWith('/play') || !state.logged || !state.prefs.statusBadge) return null;

  const wide = width >= WIDE_MIN_WIDTH_PX;
  const place = {
    right: wide ? TVSAFE.x : EDGE_PX,
    top: insets.top + 1 + (wide ? TVSAFE.y + WIDE_TOP_EXTRA_PX : 0),
  };
  return (
    <View pointerEvents="none" style={[styles.badge, place]} testID="status-badge">
      <Txt size={9} color={C.ink3} style={styles.figures}>
        {APP_VERSION}
      </Txt>
      <View style={[styles.dot, { backgroundColor: up ? C.good : C.ink4 }]} testID="status-badge-dot" />
      <Txt size={9} color={C.ink3} style={styles.figures}>
        {badgeText(snap.ip)}
      </Txt>
    </View>
  );
}

const styles = StyleSheet.create({
  badge: {
    position: 'absolute',
    flexDirection: 'row',
    alignItems: 'center',
    gap: 6,
    opacity: 0.45,
    zIndex: 40,
  },
  dot: { width: 5, height: 5, borderRadius: 2.5 },
  figures: { fontVariant: ['tabular-nums'] } as TextStyle,
});
