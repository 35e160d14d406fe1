// The device's public addresses as the service sees them, directly and through the VPN,
// shared by the status badge, the VPN gate and the shortcuts screen.
import type { DeviceAuth } from '../core/deviceAuth';
import type { NuvraApi } from '../core/nuvraApi';
import { sleep } from '../core/sleep';
import type { VpnManagerState } from './vpnManager';

export interface IpState {
  direto: string | null;
  viaVpn: string | null;
  erro: string | null;
}

export type IpMode = 'direto' | 'vpn';
export type AddressReader = () => Promise<string>;

/** Waits before each try: none before the first, then 3 s, then 8 s. */
export const IP_READ_WAITS_MS: readonly number[] = [0, 3_000, 8_000];
export const IP_ERROR_MAX_CHARS = 28;

/** Reads the address the service sees, with the session's access token. */
export function serviceAddressReader(api: NuvraApi, auth: DeviceAuth): AddressReader {
  return () => auth.call((token) => api.publicIp(token)).then((reply) => reply.ip);
}

export interface TunnelView {
  epoch: number;
  live: boolean;
  state: VpnManagerState;
}

function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'object' && failure !== null) {
    const { message } = failure as { message?: unknown };
    if (typeof message === 'string') return message;
  }
  return String(failure);
}

function cut(text: string): string {
  return Array.from(text).slice(0, IP_ERROR_MAX_CHARS).join('');
}

export interface IpStore {
  ipState(): IpState;
  lerIp(reader: AddressReader, mode: IpMode, tries?: number): Promise<void>;
  limparIpVpn(): void;
}

export function createIpStore(tunnel: () => TunnelView): IpStore {
  const ip: IpState = { direto: null, viaVpn: null, erro: null };

  const lerIp = async (reader: AddressReader, mode: IpMode, tries = 3): Promise<void> => {
    const waits = IP_READ_WAITS_MS.slice(0, Math.max(1, tries));
    for (const wait of waits) {
      if (wait > 0) await sleep(wait);
      const before = tunnel().epoch;
      try {
        const address = await reader();
        ip.erro = null;
        const now = tunnel();
        // A tunnel came up or went down during the read: the answer may be either address.
        if (mode === 'direto' && now.epoch !== before) return;
        if (mode === 'vpn' || now.state === 'no-ar' || now.live) {
          ip.viaVpn = address;
        } else {
          ip.direto = address;
          ip.viaVpn = null;
        }
        return;
      } catch (failure) {
        ip.erro = cut(failureMessage(failure));
      }
    }
  };

  return {
    ipState: () => ({ ...ip }),
    lerIp,
    limparIpVpn: () => {
      ip.viaVpn = null;
    },
  };
}
