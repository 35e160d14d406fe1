// Hooks through which screens and players wait for a required tunnel.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useFocusEffect } from 'expo-router';

import { useCatalog } from '../services/catalog';
import type { VpnManagerState } from '../services/vpnManager';
import { useVpnManager } from '../services/vpnProvider';
import { vpnHold, type VpnHold } from './vpnHold';

export const VPN_UP_POLL_MS = 1_500;
export const VPN_HOLD_POLL_MS = 1_000;

interface PolledCopy {
  state: VpnManagerState;
  /** Whether the poll ran when the copy was taken. */
  active: boolean;
}

/**
 * Polls the manager's state every `periodMs` while `active`. The render in which the poll
 * starts or stops takes the state as it is then: a copy kept while nothing polled may be
 * long out of date, and no committed render may show it.
 */
function usePolledState(periodMs: number, active: boolean): VpnManagerState {
  const { vpnState } = useVpnManager();
  const [copy, setCopy] = useState<PolledCopy>(() => ({ state: vpnState().state, active }));
  let seen = copy;
  if (copy.active !== active) {
    seen = { state: vpnState().state, active };
    setCopy(seen);
  }
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => {
      const state = vpnState().state;
      setCopy((kept) => (kept.state === state ? kept : { state, active: true }));
    }, periodMs);
    return () => clearInterval(timer);
  }, [vpnState, periodMs, active]);
  return seen.state;
}

/** True while the tunnel is up. */
export function useVpnUp(): boolean {
  return usePolledState(VPN_UP_POLL_MS, true) === 'no-ar';
}

/** Whether the active server's required tunnel holds the screen back, and why. */
export function useVpnHold(): VpnHold {
  const { vpnProfile } = useCatalog();
  const required = useVpnManager().vpnRequired(vpnProfile);
  const state = usePolledState(VPN_HOLD_POLL_MS, required);
  return vpnHold(required, state);
}

/** Whether a player may play: its screen has the router's focus and no tunnel holds it. */
export function usePlayFocus(): { focused: boolean; vpnNote: string | null } {
  const { hold, note } = useVpnHold();
  const [routeFocused, setRouteFocused] = useState(false);
  useFocusEffect(
    useCallback(() => {
      setRouteFocused(true);
      return () => setRouteFocused(false);
    }, []),
  );
  return { focused: routeFocused && !hold, vpnNote: note };
}

/** Calls the latest `callback` once each time the hold ends. */
export function useVpnBack(callback: () => void): void {
  const { hold } = useVpnHold();
  const latest = useRef(callback);
  latest.current = callback;
  const wasHeld = useRef(hold);
  useEffect(() => {
    if (wasHeld.current && !hold) latest.current();
    wasHeld.current = hold;
  }, [hold]);
}
