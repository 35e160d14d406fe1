// What a screen shows while the active server requires a VPN that is not up yet.
import type { VpnManagerState } from '../services/vpnManager';

export const HOLD_NOTES: Partial<Record<VpnManagerState, string>> = {
  recusada: 'Este aparelho não tem acesso à VPN deste servidor. Fale com o suporte.',
  'sem-consentimento': 'Autorize a VPN no aparelho para assistir neste servidor.',
  erro: 'A VPN do servidor não respondeu — reconectando…',
};
export const CONNECTING_NOTE = 'Conectando a VPN do servidor…';

export interface VpnHold {
  hold: boolean;
  note: string | null;
}

export function vpnHold(required: boolean, state: VpnManagerState): VpnHold {
  const hold = required && state !== 'no-ar';
  return { hold, note: hold ? (HOLD_NOTES[state] ?? CONNECTING_NOTE) : null };
}
