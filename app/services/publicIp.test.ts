import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createIpStore, type TunnelView } from './publicIp';

let tunnel: TunnelView;
const store = () => createIpStore(() => tunnel);

beforeEach(() => {
  vi.useFakeTimers();
  tunnel = { epoch: 0, live: false, state: 'desligada' };
});
afterEach(() => {
  vi.useRealTimers();
});

describe('lerIp', () => {
  it('stores the direct address, then the VPN address once a tunnel is up', async () => {
    const ips = store();
    await ips.lerIp(async () => '203.0.113.7', 'direto');
    expect(ips.ipState()).toEqual({ direto: '203.0.113.7', viaVpn: null, erro: null });
    tunnel = { epoch: 1, live: true, state: 'no-ar' };
    await ips.lerIp(async () => '198.18.0.9', 'vpn');
    expect(ips.ipState()).toEqual({ direto: '203.0.113.7', viaVpn: '198.18.0.9', erro: null });
    // A direct read while a tunnel is live is really the VPN address.
    await ips.lerIp(async () => '198.18.0.10', 'direto');
    expect(ips.ipState().viaVpn).toBe('198.18.0.10');
    ips.limparIpVpn();
    expect(ips.ipState()).toEqual({ direto: '203.0.113.7', viaVpn: null, erro: null });
  });

  it('drops a direct answer when the tunnel changed during the read', async () => {
    const ips = store();
    await ips.lerIp(
      async () => {
        tunnel = { epoch: 1, live: true, state: 'no-ar' };
        return '198.18.0.9';
      },
      'direto',
    );
    expect(ips.ipState()).toEqual({ direto: null, viaVpn: null, erro: null });
  });

  it('tries after 0, 3 and 8 s, keeping the last failure cut to 28 characters', async () => {
    const ips = store();
    const times: number[] = [];
    const start = Date.now();
    let n = 0;
    const done = ips.lerIp(async () => {
      times.push(Date.now() - start);
      n += 1;
      throw new TypeError(`dns: tempo esgotado (timeout) tentativa ${n}`);
    }, 'direto');
    await vi.advanceTimersByTimeAsync(11_000);
    await done;
    expect(times).toEqual([0, 3_000, 11_000]);
    expect(ips.ipState().erro).toBe('dns: tempo esgotado (timeout');
    expect(ips.ipState().erro).toHaveLength(28);

    await ips.lerIp(async () => '203.0.113.7', 'direto', 1);
    expect(ips.ipState().erro).toBeNull();
  });

  it('tries once for one try (or fewer), and recovers on a later try', async () => {
    const ips = store();
    const reader = vi.fn().mockRejectedValueOnce('texto do host').mockResolvedValue('203.0.113.7');
    await ips.lerIp(reader, 'direto', 0);
    expect(reader).toHaveBeenCalledTimes(1);
    expect(ips.ipState().erro).toBe('texto do host');
    reader.mockRejectedValueOnce('outra falha');
    const later = ips.lerIp(reader, 'direto', 2);
    await vi.advanceTimersByTimeAsync(0);
    expect(ips.ipState().erro).toBe('outra falha');
    await vi.advanceTimersByTimeAsync(3_000);
    await later;
    expect(reader).toHaveBeenCalledTimes(3);
    expect(ips.ipState()).toEqual({ direto: '203.0.113.7', viaVpn: null, erro: null });
  });
});
