import { expect, it } from 'vitest';

import type { VpnManagerState } from '../services/vpnManager';
import { vpnHold } from './vpnHold';

it.each<[boolean, VpnManagerState, boolean, string | null]>([
  [true, 'recusada', true, 'Este aparelho não tem acesso à VPN deste servidor. Fale com o suporte.'],
  [true, 'sem-consentimento', true, 'Autorize a VPN no aparelho para assistir neste servidor.'],
  [true, 'erro', true, 'A VPN do servidor não respondeu — reconectando…'],
  [true, 'preparando', true, 'Conectando a VPN do servidor…'],
  [true, 'desligada', true, 'Conectando a VPN do servidor…'],
  [true, 'no-ar', false, null],
  [false, 'erro', false, null],
])('required %s in state %s: hold %s', (required, state, hold, note) => {
  expect(vpnHold(required, state)).toEqual({ hold, note });
});
