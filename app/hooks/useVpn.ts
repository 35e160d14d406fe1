// Hooks through which screens and players wait for a required tunnel.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useFocusEffect } from 'expo-router';

import { useCatalog } from '../services/catalog';
import type { VpnManagerState } from '../services/vpnManager';
import { useVpnManager } from '../services/vpnProvider';
import { vpnHold, type VpnHold } from './vpnHold';

export const VPN_UP_POLL_MS = 1_500;
export const VPN_HOLD_POLL_MS = 1_000;

/** Polls the manager's state every `periodMs` while `active`. */
function usePolledState(periodMs: number, active: boolean): VpnManagerState {
  const { vpnState } = useVpnManager();
  const [state, setState] = useState<VpnManagerState>(() => vpnState().state);
  useEffect(() => {
    if (!active) return undefined;
    setState(vpnState().state);
    const timer = setInterval(() => setState(vpnState().state), periodMs);
    return () => clearInterval(timer);
  }, [vpnState, periodMs, active]);
  return state;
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
