// Decides, from the user's VPN preference and the active server's profile, whether the
// tunnel comes up; asks with a consent sheet when the preference is "ask". Mounted once in
// the root layout, inside the store, session and catalog providers.
import { useCallback, useEffect, useRef, useState } from 'react';
import { AppState, StyleSheet, View } from 'react-native';

import type { VpnAuto } from '../core/appState';
import type { VpnProfile } from '../core/records';
import { useApp } from '../services/appStore';
import { useCatalog } from '../services/catalog';
import { serviceAddressReader } from '../services/publicIp';
import { useSession } from '../services/session';
import { profileKey, type VpnManagerState } from '../services/vpnManager';
import { usePublicIp, useVpnManager } from '../services/vpnProvider';
import { BottomSheet } from './BottomSheet';
import { Btn } from './Btn';
import { Focusable } from './Focusable';
import { Icon } from './Icon';
import { C, R } from './theme';
import { Txt } from './Txt';

export const SHEET_TITLE = 'Este servidor usa VPN';
export const REMEMBER_LABEL = 'Lembrar desta escolha';
export const CONNECT_LABEL = 'Conectar';
export const NOT_NOW_LABEL = 'Agora não';
export const CONNECT_FAILED_TEXT = 'Não foi possível conectar a VPN';
export const WONT_ASK_TEXT =
  'Não vamos perguntar de novo. Para mudar, vá em Ajustes › VPN do servidor.';

/**
 * What the sheet's answer belongs to: the server and node of a managed profile (a new device
 * key or configuration for them is the same answer), else the configuration text.
 */
export function gateIdentity(profile: VpnProfile | null): string | null {
  if (!profile) return null;
  if (profile.kind === 'nuvra') return `nuvra|${profile.serverId ?? ''}|${profile.node?.code ?? ''}`;
  return profile.config ?? null;
}

/** What the gate decides from: the active server's profile, the preference and the answers. */
interface GateFacts {
  profile: VpnProfile | null;
  identity: string | null;
  required: boolean;
  pref: VpnAuto;
  accepted: string | null;
}

/** The preference lets the profile's tunnel up at all: a required profile wins over "never". */
function mayConnect(facts: GateFacts): boolean {
  return facts.profile !== null && (facts.required || facts.pref !== 'never');
}

/** The gate brings the profile's tunnel up without asking (again). */
function wantsUp(facts: GateFacts): boolean {
  return (
    mayConnect(facts) && (facts.required || facts.pref === 'always' || facts.accepted === facts.identity)
  );
}

/**
 * An answer "Conectar" whose result has not come yet. It is overtaken once the gate leaves
 * it: a render for another profile identity, or a request for another request key (another
 * profile, a new configuration, or none, which is what the gate asks for once it may not
 * connect the profile). Its result then shows nothing, even when the gate has come back to
 * the answered profile by then.
 */
interface PendingAnswer {
  identity: string | null;
  key: string | null;
  overtaken: boolean;
}

// States in which coming back to the app does not try again: up already, waiting for the
// user's consent, or nothing that a retry could change.
const NO_RESUME_STATES: readonly VpnManagerState[] = ['no-ar', 'sem-consentimento', 'nao-suportada', 'sem-modulo'];

export function VpnGate() {
  const { api, auth, activated, reloadConfig } = useSession();
  const { state, dispatch, toast } = useApp();
  const { vpnProfile: profile } = useCatalog();
  const vpn = useVpnManager();
  const ips = usePublicIp();
  const [remember, setRemember] = useState(true);
  const [answered, setAnswered] = useState<string | null>(null);
  const [accepted, setAccepted] = useState<string | null>(null);

  const identity = gateIdentity(profile);
  const required = profile?.required === true && vpn.vpnSupported();
  const pref = state.prefs.vpnAuto;
  const hydrated = state.hydrated;

  useEffect(() => {
    vpn.setManagedVpnDeps({
      registerKey: (publicKey) => auth.call((token) => api.vpnKey(token, { publicKey })),
      lease: (serverId) => auth.call((token) => api.vpnLease(token, serverId)),
      reloadConfig,
    });
    return () => vpn.setManagedVpnDeps(null);
  }, [vpn, api, auth, reloadConfig]);

  const pending = useRef(new Set<PendingAnswer>());
  // Every request of the gate goes through here, so that it overtakes the pending answers
  // that were for another request.
  const request = useCallback(
    (target: VpnProfile | null): Promise<boolean> => {
      const key = profileKey(target);
      for (const answer of pending.current) if (answer.key !== key) answer.overtaken = true;
      return vpn.ensureVpn(target);
    },
    [vpn],
  );

  const readDirect = useCallback(() => {
    void ips.lerIp(serviceAddressReader(api, auth), 'direto', 1);
  }, [ips, api, auth]);

  const facts: GateFacts = { profile, identity, required, pref, accepted };
  // The resume listener and an answer's late result read the newest facts through this.
  const latest = useRef(facts);
  latest.current = facts;

  // Runs when any of the facts changes (the object itself is new at every render).
  useEffect(() => {
    if (!hydrated) return;
    for (const answer of pending.current) if (answer.identity !== identity) answer.overtaken = true;
    if (wantsUp(facts)) {
      if (activated) readDirect();
      void request(profile);
    } else if (mayConnect(facts)) {
      // Still asking: an older answer's wait for a late consent ends here.
      vpn.forgetLateConsent();
    } else {
      ips.limparIpVpn();
      void request(null);
    }
  }, [vpn, ips, hydrated, profile, pref, required, accepted, identity, activated, readDirect, request]);

  useEffect(
    () => () => {
      void vpn.downVpn();
    },
    [vpn],
  );

  useEffect(() => {
    const subscription = AppState.addEventListener('change', (next) => {
      if (next !== 'active') return;
      if (NO_RESUME_STATES.includes(vpn.vpnState().state)) return;
      // Only a profile that the gate would bring up now: "never" holds on resume too.
      const now = latest.current;
      if (wantsUp(now)) void request(now.profile);
    });
    return () => subscription.remove();
  }, [vpn, request]);

  // The sheet, and so its answers, shows only with a profile.
  const connect = useCallback(() => {
    setAnswered(identity);
    setAccepted(identity);
    if (remember) dispatch({ type: 'SET_PREFS', prefs: { vpnAuto: 'always' } });
    if (activated) readDirect();
    const answer: PendingAnswer = { identity, key: profileKey(profile), overtaken: false };
    const result = request(profile);
    pending.current.add(answer);
    void result.then((up) => {
      pending.current.delete(answer);
      // A later choice overtook the answer (another request since, or now another profile or
      // none to be up): its result, whatever it is, belongs to a request the gate has left.
      const now = latest.current;
      if (answer.overtaken || now.identity !== identity || !mayConnect(now)) return;
      if (up) toast(`VPN conectada: ${profile?.label || 'servidor'}`, 'ok');
      // While the device key is being registered the reloaded configuration brings the tunnel.
      else if (vpn.vpnState().state !== 'preparando') toast(CONNECT_FAILED_TEXT, 'err');
    });
  }, [vpn, profile, identity, remember, activated, dispatch, readDirect, toast, request]);

  const notNow = useCallback(() => {
    setAnswered(identity);
    if (remember) dispatch({ type: 'SET_PREFS', prefs: { vpnAuto: 'never' } });
    ips.limparIpVpn();
    void request(null);
    if (remember) toast(WONT_ASK_TEXT, 'warn');
  }, [ips, identity, remember, dispatch, toast, request]);

  const close = useCallback(() => {
    setAnswered(identity);
    ips.limparIpVpn();
    void request(null);
  }, [ips, identity, request]);

  const visible = hydrated && !!profile && !required && pref === 'ask' && answered !== identity;

  return (
    <BottomSheet
      visible={visible}
      title={SHEET_TITLE}
      onClose={close}
      preferredClose={false}
      footer={
        <View style={styles.footer}>
          <Btn label={CONNECT_LABEL} preferred style={styles.grow} onPress={connect} />
          <Btn label={NOT_NOW_LABEL} kind="sec" style={styles.grow} onPress={notNow} />
        </View>
      }
    >
      <Txt size={13.5} color={C.ink2} style={styles.lead}>
        O servidor desta lista oferece a VPN{' '}
        <Txt size={13.5} color={C.ink2} w={700}>
          {profile?.label || 'do provedor'}
        </Txt>
        . Conectar faz todo o tráfego do aplicativo passar por ela.
      </Txt>
      <Txt size={12} color={C.ink3} style={styles.note}>
        Pode deixar a reprodução mais lenta, e alguns provedores recusam conexões vindas de VPN.
        Dá para mudar depois em Ajustes.
      </Txt>
      <Focusable
        onPress={() => setRemember((on) => !on)}
        radius={R.r2}
        accessibilityRole="checkbox"
        accessibilityState={{ checked: remember }}
        accessibilityLabel={REMEMBER_LABEL}
        style={styles.check}
      >
        <View style={[styles.box, remember ? styles.boxOn : styles.boxOff]}>
          {remember ? <Icon name="check" size={14} color={C.ink} /> : null}
        </View>
        <Txt size={13} color={C.ink2}>
          Lembrar desta escolha e não perguntar de novo
        </Txt>
      </Focusable>
    </BottomSheet>
  );
}

const styles = StyleSheet.create({
  lead: { lineHeight: 21 },
  note: { lineHeight: 18, marginTop: 6 },
  check: {
    flexDirection: 'row',
    alignItems: 'center',
    gap: 12,
    paddingVertical: 12,
    marginTop: 10,
  },
  box: {
    width: 22,
    height: 22,
    borderRadius: 6,
    borderWidth: 2,
    alignItems: 'center',
    justifyContent: 'center',
  },
  boxOn: { borderColor: C.electric, backgroundColor: C.electric },
  boxOff: { borderColor: C.ink4 },
  footer: { flexDirection: 'row', gap: 10 },
  grow: { flex: 1 },
});
