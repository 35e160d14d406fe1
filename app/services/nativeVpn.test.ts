import { describe, expect, it, vi } from 'vitest';

import { BAD_PUBLIC_KEY_TEXT, createNativeVpn, loadNative } from './nativeVpn';

describe('the host VPN commands', () => {
  it('sends each command with its arguments', async () => {
    const invoke = vi.fn(async (cmd: string) => (cmd === 'vpn_status' ? 'up' : null));
    const vpn = createNativeVpn(invoke);
    await vpn.upAsync('[Interface]', 'VPN', true);
    await vpn.unpinEndpointAsync('198.18.0.9');
    await vpn.downAsync();
    expect(await vpn.statusAsync()).toBe('up');
    expect(invoke.mock.calls).toEqual([
      ['vpn_up', { config: '[Interface]', name: 'VPN', managed: true }],
      ['vpn_unpin_endpoint', { ip: '198.18.0.9' }],
      ['vpn_down'],
      ['vpn_status'],
    ]);
  });

  it('turns replies of the wrong shape into neutral answers or a failure', async () => {
    const vpn = createNativeVpn(async () => ({ junk: 1 }));
    expect(await vpn.prepareAsync()).toBe(false);
    expect(await vpn.consentedAsync()).toBe(false);
    expect(await vpn.statusAsync()).toBe('down');
    expect(await vpn.handshakeAgeAsync()).toBe(-1);
    await expect(vpn.wgPublicKeyAsync()).rejects.toBe(BAD_PUBLIC_KEY_TEXT);
    const fractional = createNativeVpn(async () => 1.5);
    expect(await fractional.handshakeAgeAsync()).toBe(-1);
  });

  it('passes the host text of a rejection on unchanged', async () => {
    const vpn = createNativeVpn(async () => {
      throw 'VPN não preparada';
    });
    await expect(vpn.upAsync('c', 'n', false)).rejects.toBe('VPN não preparada');
  });

  it('exists only inside the host with an invoke function', () => {
    expect(loadNative(false, () => async () => null)).toEqual({ native: null, error: null });
    expect(loadNative(true, () => null)).toEqual({ native: null, error: null });
    expect(loadNative(true, () => async () => null).native?.available).toBe(true);
  });
});
