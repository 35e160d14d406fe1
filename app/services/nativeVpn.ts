// The host's VPN commands as typed functions. Replies are checked: anything of the wrong
// shape counts as the command's neutral answer, or as a failure where there is none.
import { lookupInvoke, type InvokeFn } from './host';
import { runningInHost } from './installFetchBridge';

export interface NativeVpn {
  readonly available: true;
  prepareAsync(): Promise<boolean>;
  consentedAsync(): Promise<boolean>;
  upAsync(config: string, name: string, managed: boolean): Promise<null>;
  downAsync(): Promise<null>;
  statusAsync(): Promise<string>;
  wgPublicKeyAsync(): Promise<string>;
  handshakeAgeAsync(): Promise<number>;
  unpinEndpointAsync(ip: string): Promise<null>;
}

export const BAD_PUBLIC_KEY_TEXT = 'resposta inválida do host para vpn_wg_public_key';

export function createNativeVpn(invoke: InvokeFn): NativeVpn {
  return {
    available: true,
    prepareAsync: async () => (await invoke('vpn_prepare')) === true,
    consentedAsync: async () => (await invoke('vpn_consented')) === true,
    upAsync: async (config, name, managed) => {
      await invoke('vpn_up', { config, name, managed });
      return null;
    },
    downAsync: async () => {
      await invoke('vpn_down');
      return null;
    },
    statusAsync: async () => {
      const status = await invoke('vpn_status');
      return typeof status === 'string' ? status : 'down';
    },
    wgPublicKeyAsync: async () => {
      const key = await invoke('vpn_wg_public_key');
      if (typeof key !== 'string' || key === '') throw BAD_PUBLIC_KEY_TEXT;
      return key;
    },
    handshakeAgeAsync: async () => {
      const age = await invoke('vpn_handshake_age');
      return typeof age === 'number' && Number.isInteger(age) ? age : -1;
    },
    unpinEndpointAsync: async (ip) => {
      await invoke('vpn_unpin_endpoint', { ip });
      return null;
    },
  };
}

/** Seconds since the last handshake; -1 for none, or when the host fails to answer. */
export const handshakeAge = (vpn: NativeVpn): Promise<number> => vpn.handshakeAgeAsync().catch(() => -1);

export interface LoadedNative {
  native: NativeVpn | null;
  error: string | null;
}

/** The VPN commands of the desktop host; none outside it or without an invoke function. */
export function loadNative(
  inHost: boolean = runningInHost,
  getInvoke: () => InvokeFn | null = lookupInvoke,
): LoadedNative {
  if (!inHost) return { native: null, error: null };
  const invoke = getInvoke();
  return { native: invoke ? createNativeVpn(invoke) : null, error: null };
}
