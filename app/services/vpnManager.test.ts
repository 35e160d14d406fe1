// The VPN manager against a fake host and a fake service, with fake timers: every timing
// rule (consent race, late consent, handshake wait, monitor, renewal, restart back-off)
// runs in milliseconds.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApiError } from '../core/apiError';
import type { VpnLease, VpnProfile } from '../core/records';
import type { NativeVpn } from './nativeVpn';
import {
  VpnWaitError,
  createVpnManager,
  profileKey,
  type ManagedVpnDeps,
  type VpnManager,
} from './vpnManager';

const HOST_KEY = 'aG9zdC1rZXk=';

const managedProfile = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'nuvra',
  required: true,
  label: 'VPN São Paulo',
  config: '[Interface]\nAddress = 10.7.0.2/32\n[Peer]\nPublicKey = x\nEndpoint = 198.18.0.9:51820\n',
  serverId: 'srv-1',
  node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 },
  publicKey: HOST_KEY,
  ...over,
});

/** Another server's managed profile, on another node. */
const RIO_NODE = { code: 'gig2', host: '198.18.0.10', gatePort: 7000 };
const RIO = managedProfile({
  serverId: 'srv-2',
  label: 'VPN Rio',
  node: RIO_NODE,
  config: '[Interface]\nAddress = 10.8.0.2/32\n[Peer]\nPublicKey = y\nEndpoint = 198.18.0.10:51820\n',
});

const plainProfile = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'wireguard',
  required: false,
  label: 'WG',
  config: '[Interface]\nPrivateKey = k\n',
  ...over,
});

/** A host whose answers the test can change at any time. */
function fakeHost() {
  const host = {
    linked: false,
    prepare: async (): Promise<boolean> => {
      host.linked = true;
      return true;
    },
    up: async (): Promise<null> => {
      host.tunnel = true;
      return null;
    },
    tunnel: false,
    /** The configuration text of the tunnel that is up. */
    config: null as string | null,
    age: 3 as number | (() => number),
    status: undefined as string | undefined,
    publicKey: async (): Promise<string> => HOST_KEY,
  };
  const native: NativeVpn = {
    available: true,
    prepareAsync: vi.fn(() => host.prepare()),
    consentedAsync: vi.fn(async () => host.linked),
    upAsync: vi.fn(async (config: string) => {
      await host.up();
      host.config = config;
      return null;
    }),
    downAsync: vi.fn(async () => {
      host.tunnel = false;
      host.config = null;
      return null;
    }),
    statusAsync: vi.fn(async () => host.status ?? (host.tunnel ? 'up' : 'down')),
    wgPublicKeyAsync: vi.fn(() => host.publicKey()),
    handshakeAgeAsync: vi.fn(async () => {
      if (!host.tunnel) return -1;
      return typeof host.age === 'function' ? host.age() : host.age;
    }),
    unpinEndpointAsync: vi.fn(async () => null),
  };
  return { host, native };
}

/** The service side: key registration, leases, configuration reloads, and the node gate. */
function fakeService() {
  const service = {
    leaseNode: 'gru1',
    lease: async (serverId?: string): Promise<VpnLease> =>
      serverId === RIO.serverId
        ? { node: RIO_NODE, token: 'lease-rio' }
        : { node: { code: service.leaseNode, host: '198.18.0.9', gatePort: 7000 }, token: 'lease-token' },
    gateStatus: 204,
  };
  const deps: ManagedVpnDeps = {
    registerKey: vi.fn(async () => undefined),
    lease: vi.fn((serverId: string) => service.lease(serverId)),
    reloadConfig: vi.fn(async () => undefined),
  };
  const fetch = vi.fn(async (_url: string, _init?: RequestInit) =>
    new Response(null, { status: service.gateStatus }),
  );
  return { service, deps, fetch };
}

function setup() {
  const { host, native } = fakeHost();
  const { service, deps, fetch } = fakeService();
  const vpn = createVpnManager({ native, fetch });
  vpn.setManagedVpnDeps(deps);
  return { host, native, service, deps, fetch, vpn };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('requests', () => {
  it('brings a managed profile up: lease, unpin, knock, up with the device key, handshake, monitor', async () => {
    const { vpn, native, deps, fetch } = setup();
    const epoch0 = vpn.vpnTunnel().epoch;
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(true);
    expect(vpn.vpnState()).toEqual({ state: 'no-ar', label: 'VPN São Paulo', error: null });
    expect(vpn.vpnTunnel()).toEqual({ live: true, epoch: epoch0 + 1 });
    expect(deps.registerKey).not.toHaveBeenCalled();
    expect(deps.lease).toHaveBeenCalledWith('srv-1');
    expect(native.unpinEndpointAsync).toHaveBeenCalledWith('198.18.0.9');
    expect(fetch).toHaveBeenCalledWith('http://198.18.0.9:7000/v1/lease', {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body: 'lease-token',
      signal: expect.any(AbortSignal),
    });
    expect(native.upAsync).toHaveBeenCalledWith(managedProfile().config, 'VPN São Paulo', true);
    // An equal request is already up: nothing more happens.
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(true);
    expect(native.prepareAsync).toHaveBeenCalledTimes(1);
  });

  it('joins two equal requests into one operation', async () => {
    const { vpn, native } = setup();
    const first = vpn.ensureVpn(managedProfile());
    const second = vpn.ensureVpn(managedProfile());
    expect(second).toBe(first);
    await expect(first).resolves.toBe(true);
    expect(native.prepareAsync).toHaveBeenCalledTimes(1);
    expect(native.upAsync).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no profile while nothing is up', null, 'sem-perfil'],
    ['an openvpn profile', { kind: 'openvpn', required: true, config: 'x' }, 'nao-suportada'],
    ['an unknown kind', { kind: 'ipsec', required: false }, 'nao-suportada'],
    ['a plain profile without text', { kind: 'wireguard', required: false, config: '' }, 'nao-suportada'],
  ] as const)('%s ends in its state without touching the host', async (_, profile, state) => {
    const { vpn, native } = setup();
    await expect(vpn.ensureVpn(profile as VpnProfile | null)).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe(state);
    expect(native.prepareAsync).not.toHaveBeenCalled();
    expect(native.downAsync).not.toHaveBeenCalled();
  });

  it('takes a running tunnel down for no profile or an unsupported one', async () => {
    const { vpn, native } = setup();
    await vpn.ensureVpn(plainProfile());
    await expect(vpn.ensureVpn(null)).resolves.toBe(false);
    expect(vpn.vpnState()).toEqual({ state: 'desligada', label: null, error: null });
    expect(native.downAsync).toHaveBeenCalledTimes(1);
    await vpn.ensureVpn(plainProfile());
    await vpn.ensureVpn({ kind: 'openvpn', required: false });
    expect(vpn.vpnState().state).toBe('desligada');
    expect(vpn.vpnTunnel().live).toBe(false);
  });

  it('outside the host every request is sem-modulo', async () => {
    const vpn = createVpnManager({ native: null });
    expect(vpn.vpnSupported()).toBe(false);
    expect(vpn.vpnRequired(managedProfile())).toBe(false);
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('sem-modulo');
  });

  it('plain profile: up with its label, and a host failure is kept as it stands without a restart', async () => {
    const { vpn, native, host } = setup();
    await expect(vpn.ensureVpn(plainProfile({ label: null }))).resolves.toBe(true);
    expect(native.upAsync).toHaveBeenCalledWith(plainProfile().config, 'nuvra', false);
    expect(vpn.vpnState().label).toBe('nuvra');

    host.up = () => Promise.reject('Interface ausente no .conf da VPN');
    await expect(vpn.ensureVpn(plainProfile({ config: 'other' }))).resolves.toBe(false);
    expect(vpn.vpnState()).toEqual({
      state: 'erro',
      label: null,
      error: 'Interface ausente no .conf da VPN',
    });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(native.upAsync).toHaveBeenCalledTimes(2);
  });

  it('a plain tunnel without a handshake still counts as up after 15 s', async () => {
    const { vpn, host, native } = setup();
    host.age = -1;
    const result = vpn.ensureVpn(plainProfile());
    await vi.advanceTimersByTimeAsync(14_000);
    expect(vpn.vpnState().state).toBe('desligada');
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(result).resolves.toBe(true);
    expect(vpn.vpnState().state).toBe('no-ar');
    expect(vi.mocked(native.handshakeAgeAsync).mock.calls.length).toBeGreaterThanOrEqual(30);
  });
});

describe('consent', () => {
  it('times out after 120 s, then a late consent brings the tunnel up without a second prompt', async () => {
    const { vpn, native, host } = setup();
    let link: () => void = () => {};
    host.prepare = () =>
      new Promise<boolean>((resolve) => {
        link = () => {
          host.linked = true;
          resolve(true);
        };
      });
    const result = vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(119_999);
    expect(vpn.vpnState().state).toBe('desligada');
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('sem-consentimento');

    await vi.advanceTimersByTimeAsync(1_000); // the user accepts at 121 s
    link();
    // Polls come every 5 s in the first two minutes: the first after the link sees it.
    await vi.advanceTimersByTimeAsync(4_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    expect(native.prepareAsync).toHaveBeenCalledTimes(1);
    expect(native.consentedAsync).toHaveBeenCalled();
  });

  it('a refusal ends in sem-consentimento and starts no poll', async () => {
    const { vpn, native, host } = setup();
    host.prepare = async () => false;
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('sem-consentimento');
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(native.consentedAsync).not.toHaveBeenCalled();
  });

  it('forgetLateConsent and a new request stop the late-consent poll', async () => {
    const { vpn, native, host } = setup();
    host.prepare = () => new Promise<boolean>(() => {});
    void vpn.ensureVpn(plainProfile());
    await vi.advanceTimersByTimeAsync(120_000);
    vpn.forgetLateConsent();
    host.linked = true;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.consentedAsync).not.toHaveBeenCalled();
    expect(vpn.vpnState().state).toBe('sem-consentimento');
  });

  it('a rejected prepare is a failure with the host text', async () => {
    const { vpn, host } = setup();
    host.prepare = () => Promise.reject('powershell: acesso negado (os error 5)');
    await expect(vpn.ensureVpn(plainProfile())).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'powershell: acesso negado (os error 5)' });
  });
});

describe('managed path', () => {
  it('registers a new device key once per 60 s and reloads the configuration', async () => {
    const { vpn, deps, native } = setup();
    const stale = managedProfile({ publicKey: 'b2xkLWtleQ==' });
    await expect(vpn.ensureVpn(stale)).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('preparando');
    expect(deps.registerKey).toHaveBeenCalledExactlyOnceWith(HOST_KEY);
    expect(deps.reloadConfig).toHaveBeenCalledTimes(1);
    expect(native.prepareAsync).not.toHaveBeenCalled();

    await vi.advanceTimersByTimeAsync(30_000);
    await vpn.ensureVpn(managedProfile({ publicKey: null, config: null }));
    expect(deps.registerKey).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    await vpn.ensureVpn(stale);
    expect(deps.registerKey).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['a refusal', new ApiError(403, 'http_error', 'Proibido.'), 'recusada', 'Error: Proibido.'],
    ['a server error', new ApiError(500, 'http_error', 'Erro no servidor. Tente de novo.'), 'erro', 'Error: Erro no servidor. Tente de novo.'],
  ])('a registration that meets %s ends in its state', async (_, failure, state, text) => {
    const { vpn, deps } = setup();
    vi.mocked(deps.registerKey).mockRejectedValueOnce(failure);
    await vpn.ensureVpn(managedProfile({ publicKey: 'x' }));
    expect(vpn.vpnState()).toMatchObject({ state, error: text });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(deps.registerKey).toHaveBeenCalledTimes(1);
  });

  it('a vault failure is "cofre da VPN: " and the host text', async () => {
    const { vpn, host } = setup();
    host.publicKey = () => Promise.reject('credencial ilegível');
    await vpn.ensureVpn(managedProfile());
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'cofre da VPN: credencial ilegível' });
  });

  it('without service calls or node data it fails at once', async () => {
    const { vpn } = setup();
    await vpn.ensureVpn(managedProfile({ node: null }));
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'VPN NUVRA sem os dados do servidor' });
    vpn.setManagedVpnDeps(null);
    await vpn.ensureVpn(managedProfile());
    expect(vpn.vpnState().error).toBe('VPN NUVRA sem os dados do servidor');
  });

  it('a lease for another node reloads the configuration and brings nothing up', async () => {
    const { vpn, service, deps, native } = setup();
    service.leaseNode = 'gig2';
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('preparando');
    expect(deps.reloadConfig).toHaveBeenCalledTimes(1);
    expect(native.upAsync).not.toHaveBeenCalled();
  });

  it('a gate answering 200 fails, and restarts follow the back-off 2, 5, 15, 30, 60, 60 s', async () => {
    const { vpn, service, deps, native } = setup();
    service.gateStatus = 200;
    const start = Date.now();
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({
      state: 'erro',
      error: 'Error: o porteiro do nó respondeu 200',
    });
    const leaseTimes: number[] = [];
    vi.mocked(deps.lease).mockImplementation(async () => {
      leaseTimes.push(Date.now() - start);
      return service.lease();
    });
    await vi.advanceTimersByTimeAsync(200_000);
    expect(leaseTimes.slice(0, 6)).toEqual([2_000, 7_000, 22_000, 52_000, 112_000, 172_000]);
    expect(native.prepareAsync).toHaveBeenCalledTimes(1); // restarts only ask consentedAsync
    expect(native.upAsync).not.toHaveBeenCalled();

    // Once the gate opens, the next restart brings it up and the back-off stops.
    service.gateStatus = 204;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    const calls = vi.mocked(deps.lease).mock.calls.length;
    await vi.advanceTimersByTimeAsync(200_000);
    expect(vi.mocked(deps.lease).mock.calls.length).toBe(calls);
  });

  it('a newer request or downVpn cancels a pending restart', async () => {
    const { vpn, service, deps } = setup();
    service.gateStatus = 500;
    await vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(1_000);
    await vpn.downVpn();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(deps.lease).toHaveBeenCalledTimes(1);

    await vpn.ensureVpn(managedProfile());
    await vpn.ensureVpn(plainProfile());
    expect(vpn.vpnState().state).toBe('no-ar');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(deps.lease).toHaveBeenCalledTimes(2);
    expect(vpn.vpnState().label).toBe('WG');
  });

  it('a node without a handshake fails after 15 s and restarts', async () => {
    const { vpn, host, native } = setup();
    host.age = -1;
    const result = vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(15_500);
    await expect(result).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'Error: o nó não respondeu ao handshake' });
    expect(native.downAsync).toHaveBeenCalled();
    expect(vpn.vpnTunnel().live).toBe(false);
    host.age = 1;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(vpn.vpnState().state).toBe('no-ar');
  });

  it('a denied lease ends in recusada without a restart', async () => {
    const { vpn, service, deps } = setup();
    service.lease = () => Promise.reject(new ApiError(409, 'vpn_denied', 'Sem VPN neste plano.'));
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({ state: 'recusada', error: 'Error: Sem VPN neste plano.' });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(deps.lease).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a host that is not dotted IPv4', { code: 'gru1', host: 'node.example', gatePort: 7000 }, 'Error: nó da VPN inválido'],
    ['a fractional port', { code: 'gru1', host: '198.18.0.9', gatePort: 70.5 }, 'Error: nó da VPN inválido'],
  ])('knock refuses %s', async (_, node, text) => {
    const { vpn, service, fetch } = setup();
    service.lease = async () => ({ node, token: 't' });
    await vpn.ensureVpn(managedProfile());
    expect(vpn.vpnState().error).toBe(text);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('knock: 999.1.1.1 passes the pattern and fails in the fetch; a silent gate aborts at 8 s', async () => {
    const { vpn, fetch } = setup();
    fetch.mockRejectedValueOnce(new TypeError('url: endereço inválido'));
    await expect(vpn.knock({ code: 'x', host: '999.1.1.1', gatePort: 1 }, 't')).rejects.toThrow(
      'url: endereço inválido',
    );
    fetch.mockImplementationOnce(
      (_url, init) =>
        new Promise<Response>((_, reject) => {
          init?.signal?.addEventListener('abort', () =>
            reject(new DOMException('A requisição foi cancelada.', 'AbortError')),
          );
        }),
    );
    const knocked = vpn.knock({ code: 'x', host: '198.18.0.9', gatePort: 7000 }, 't');
    const outcome = knocked.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(7_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(String(await outcome)).toBe('AbortError: A requisição foi cancelada.');
  });
});

describe('monitor and renewal', () => {
  async function upManaged() {
    const env = setup();
    await env.vpn.ensureVpn(managedProfile());
    expect(env.vpn.vpnState().state).toBe('no-ar');
    return env;
  }

  it('a handshake age of 120 s is healthy; 151 s restarts with "o nó parou de responder"', async () => {
    const { vpn, host, native } = await upManaged();
    host.age = 120;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    host.age = 151;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o nó parou de responder' });
    expect(native.downAsync).toHaveBeenCalledTimes(1);
    host.age = 2;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(vpn.vpnState().state).toBe('no-ar');
  });

  it('no handshake 35 s after up restarts; a tunnel reported down restarts with "o túnel caiu"', async () => {
    const { vpn, host, native } = await upManaged();
    host.age = -1;
    await vi.advanceTimersByTimeAsync(30_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o nó parou de responder' });

    host.age = 1;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    // The helper dies: the tunnel is reported down and the restart finds no helper to ask.
    host.status = 'down';
    host.linked = false;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'sem-consentimento', error: 'o túnel caiu' });
    const asked = vi.mocked(native.consentedAsync).mock.calls.length;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(vi.mocked(native.consentedAsync).mock.calls.length).toBe(asked);
  });

  it('a host that fails to answer the status or the handshake age reads as a tunnel down or silent', async () => {
    const down = await upManaged();
    vi.mocked(down.native.statusAsync).mockRejectedValue('helper ausente');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(down.vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o túnel caiu' });
    await down.vpn.downVpn();

    const silent = await upManaged();
    vi.mocked(silent.native.handshakeAgeAsync).mockRejectedValue('helper ausente');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(silent.vpn.vpnState().state).toBe('no-ar');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(silent.vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o nó parou de responder' });
    await silent.vpn.downVpn();
  });

  it('renews the lease every 4 min with a knock', async () => {
    const { vpn, deps, fetch } = await upManaged();
    await vi.advanceTimersByTimeAsync(240_000);
    expect(deps.lease).toHaveBeenCalledTimes(2);
    expect(fetch).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(240_000);
    expect(deps.lease).toHaveBeenCalledTimes(3);
    expect(vpn.vpnState().state).toBe('no-ar');
  });

  it('failed renewals retry every 30 s, then restart 60 s before the lease runs out', async () => {
    const { vpn, service, deps } = await upManaged();
    const renewals: number[] = [];
    const start = Date.now();
    service.lease = async () => {
      renewals.push(Date.now() - start);
      throw new ApiError(0, 'network', 'Erro no servidor. Tente de novo.');
    };
    await vi.advanceTimersByTimeAsync(555_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    // 240, 270, ... every 30 s; the failure at 540 s is not yet past expiry - 60 s.
    expect(renewals.slice(0, 3)).toEqual([240_000, 270_000, 300_000]);
    expect(renewals.at(-1)).toBe(540_000);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(renewals.at(-1)).toBe(570_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'a licença não renovou' });
    expect(deps.lease).toHaveBeenCalled();
  });

  it('a denied renewal takes the tunnel down and ends in recusada', async () => {
    const { vpn, service, native } = await upManaged();
    service.lease = () => Promise.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.'));
    await vi.advanceTimersByTimeAsync(240_000);
    expect(vpn.vpnState()).toEqual({ state: 'recusada', label: null, error: 'Error: Sem VPN.' });
    expect(native.downAsync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(300_000);
    expect(vpn.vpnState().state).toBe('recusada');
  });

  it('a renewal that names another node reloads the configuration and keeps the tunnel', async () => {
    const { vpn, service, deps } = await upManaged();
    service.leaseNode = 'gig2';
    await vi.advanceTimersByTimeAsync(240_000);
    expect(deps.reloadConfig).toHaveBeenCalled();
    expect(vpn.vpnState().state).toBe('no-ar');
  });
});

describe('switching between a managed and a plain profile', () => {
  const others = [
    ['a plain profile', plainProfile()],
    ['no profile', null],
    ['an unsupported profile', { kind: 'openvpn', required: false }],
  ] as const;

  it.each(others)('a renewal in flight when %s is asked for knocks no more', async (_, profile) => {
    const { vpn, service, deps, fetch } = setup();
    await vpn.ensureVpn(managedProfile());
    let grant: () => void = () => {};
    service.lease = () =>
      new Promise<VpnLease>((resolve) => {
        grant = () => resolve({ node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 'novo' });
      });
    await vi.advanceTimersByTimeAsync(240_000);
    expect(deps.lease).toHaveBeenCalledTimes(2);
    await vpn.ensureVpn(profile as VpnProfile | null);
    grant();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(deps.lease).toHaveBeenCalledTimes(2);
  });

  it('plain to managed: the plain tunnel goes down, the managed one comes up and is renewed', async () => {
    const { vpn, native, deps, fetch } = setup();
    await vpn.ensureVpn(plainProfile());
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(true);
    expect(vpn.vpnState()).toEqual({ state: 'no-ar', label: 'VPN São Paulo', error: null });
    expect(native.downAsync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(240_000);
    expect(deps.lease).toHaveBeenCalledTimes(2);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  let reject: (failure: unknown) => void = () => {};
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('a newer request always wins over work begun for an older one', () => {
  type Env = ReturnType<typeof setup>;
  const OLD = managedProfile();
  const serverError = () => new ApiError(500, 'http_error', 'Erro no servidor. Tente de novo.');

  /**
   * Where work for the old managed profile waits when the newer request comes in: `begin`
   * brings it there, `fire` lets it fail or fire.
   */
  interface OldWork {
    /** The old profile, when it is not the managed one. */
    profile?: VpnProfile;
    begin(env: Env): Promise<void>;
    fire(env: Env): Promise<void>;
  }

  /** Work that waits on one call of the host or the service, which then fails. */
  const parkedOn = (
    park: (env: Env, call: Promise<never>) => void,
    failure: () => unknown,
    profile: VpnProfile = OLD,
  ): OldWork => {
    const call = deferred<never>();
    return {
      profile,
      begin: async (env) => {
        park(env, call.promise);
        void env.vpn.ensureVpn(profile);
        await settle();
      },
      fire: async () => call.reject(failure()),
    };
  };
  const OLD_PLAIN = plainProfile({ config: '[Interface]\nPrivateKey = velha\n', label: 'WG velho' });
  const STALE_KEY = managedProfile({ publicKey: 'b2xkLWtleQ==' });
  const parkPrompt = (env: Env, call: Promise<never>) => vi.mocked(env.native.prepareAsync).mockReturnValueOnce(call);
  const parkUp = (env: Env, call: Promise<never>) => vi.mocked(env.native.upAsync).mockReturnValueOnce(call);

  const upFirst = async ({ vpn }: Env) => {
    await expect(vpn.ensureVpn(OLD)).resolves.toBe(true);
  };

  const olderWork: [string, () => OldWork][] = [
    [
      'a knock that fails',
      () => {
        const gate = deferred<Response>();
        return {
          begin: async (env) => {
            env.fetch.mockImplementationOnce(() => gate.promise);
            void env.vpn.ensureVpn(OLD);
            await settle();
          },
          fire: async () => gate.resolve(new Response(null, { status: 500 })),
        };
      },
    ],
    ['a lease that fails', () => parkedOn((env, call) => vi.mocked(env.deps.lease).mockReturnValueOnce(call), serverError)],
    ['an up that fails', () => parkedOn(parkUp, () => 'wintun: falhou')],
    ['a prepare that rejects', () => parkedOn(parkPrompt, () => 'powershell: erro')],
    ['a plain up that fails', () => parkedOn(parkUp, () => 'wintun: falhou', OLD_PLAIN)],
    ['a plain prepare that rejects', () => parkedOn(parkPrompt, () => 'powershell: erro', OLD_PLAIN)],
    [
      'a device key read that fails',
      () => parkedOn((env, call) => vi.mocked(env.native.wgPublicKeyAsync).mockReturnValueOnce(call), () => 'cofre'),
    ],
    [
      'a key registration that fails',
      () => parkedOn((env, call) => vi.mocked(env.deps.registerKey).mockReturnValueOnce(call), serverError, STALE_KEY),
    ],
    [
      'a device key read that answers',
      () => {
        const read = deferred<string>();
        return {
          profile: STALE_KEY,
          begin: async (env) => {
            vi.mocked(env.native.wgPublicKeyAsync).mockReturnValueOnce(read.promise);
            void env.vpn.ensureVpn(STALE_KEY);
            await settle();
          },
          fire: async () => read.resolve(HOST_KEY),
        };
      },
    ],
    ...[OLD, OLD_PLAIN].map((profile): [string, () => OldWork] => [
      `a ${profile.kind} prompt answered yes`,
      () => {
        const prompt = deferred<boolean>();
        return {
          profile,
          begin: async (env) => {
            vi.mocked(env.native.prepareAsync).mockReturnValueOnce(prompt.promise);
            void env.vpn.ensureVpn(profile);
            await settle();
          },
          fire: async () => prompt.resolve(true),
        };
      },
    ]),
    [
      'a lease granted',
      () => {
        const lease = deferred<VpnLease>();
        return {
          begin: async (env) => {
            vi.mocked(env.deps.lease).mockReturnValueOnce(lease.promise);
            void env.vpn.ensureVpn(OLD);
            await settle();
          },
          fire: async (env) => lease.resolve(await env.service.lease('srv-1')),
        };
      },
    ],
    [
      'a handshake that times out',
      () => ({
        begin: async (env) => {
          env.host.age = -1;
          void env.vpn.ensureVpn(OLD);
          await vi.advanceTimersByTimeAsync(1_000);
        },
        fire: async (env) => {
          await vi.advanceTimersByTimeAsync(15_000);
          env.host.age = 3;
        },
      }),
    ],
    [
      'a monitor tick that restarts a silent node',
      () => ({
        begin: upFirst,
        fire: async (env) => {
          env.host.age = 151;
          await vi.advanceTimersByTimeAsync(15_000);
          env.host.age = 3;
        },
      }),
    ],
    [
      'a renewal that is refused',
      () => {
        const renewal = deferred<VpnLease>();
        return {
          begin: async (env) => {
            await upFirst(env);
            vi.mocked(env.deps.lease).mockReturnValueOnce(renewal.promise);
            await vi.advanceTimersByTimeAsync(240_000);
          },
          fire: async () => renewal.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.')),
        };
      },
    ],
    [
      'a renewal that fails when the lease is about to end',
      () => {
        const last = deferred<VpnLease>();
        return {
          begin: async (env) => {
            await upFirst(env);
            const upAt = Date.now();
            vi.mocked(env.deps.lease).mockImplementation(async (serverId) => {
              if (serverId !== OLD.serverId) return env.service.lease(serverId);
              if (Date.now() - upAt < 570_000) throw serverError();
              return last.promise;
            });
            await vi.advanceTimersByTimeAsync(570_000);
          },
          fire: async () => last.reject(serverError()),
        };
      },
    ],
    [
      'a late consent',
      () => ({
        begin: async (env) => {
          vi.mocked(env.native.prepareAsync).mockReturnValueOnce(new Promise<boolean>(() => {}));
          void env.vpn.ensureVpn(OLD);
          await vi.advanceTimersByTimeAsync(120_000);
          expect(env.vpn.vpnState().state).toBe('sem-consentimento');
        },
        fire: async (env) => {
          env.host.linked = true;
          await vi.advanceTimersByTimeAsync(10_000);
        },
      }),
    ],
  ];

  /**
   * The newer request: `ask` makes it and keeps it waiting (at its consent prompt, or in
   * the host's tear-down), `release` lets it go on, `check` looks at the end.
   */
  interface Newer {
    ask(env: Env): { release(): void };
    check(env: Env): void;
  }

  const viaPrompt = (profile: VpnProfile, label: string): Newer => ({
    ask: ({ vpn, native }) => {
      const prompt = deferred<boolean>();
      vi.mocked(native.prepareAsync).mockReturnValueOnce(prompt.promise);
      void vpn.ensureVpn(profile);
      return { release: () => prompt.resolve(true) };
    },
    check: ({ vpn, host }) => {
      expect(vpn.vpnState()).toEqual({ state: 'no-ar', label, error: null });
      expect(host.config).toBe(profile.config);
    },
  });

  const viaTearDown = (make: (vpn: VpnManager) => Promise<unknown>, states: readonly string[]): Newer => ({
    ask: ({ vpn, native, host }) => {
      const down = deferred<void>();
      vi.mocked(native.downAsync).mockImplementationOnce(async () => {
        await down.promise;
        host.tunnel = false;
        host.config = null;
        return null;
      });
      void make(vpn);
      return { release: () => down.resolve() };
    },
    check: ({ vpn, host }) => {
      expect(host.tunnel).toBe(false);
      expect(vpn.vpnTunnel().live).toBe(false);
      expect(states).toContain(vpn.vpnState().state);
    },
  });

  const newerRequests: [string, Newer][] = [
    ['a plain profile', viaPrompt(plainProfile(), 'WG')],
    ['no profile', viaTearDown((vpn) => vpn.ensureVpn(null), ['sem-perfil', 'desligada'])],
    // downVpn leaves the state as it was when no tunnel was up.
    ['downVpn', viaTearDown((vpn) => vpn.downVpn(), ['desligada', 'sem-consentimento', 'preparando'])],
    ['another managed profile', viaPrompt(RIO, 'VPN Rio')],
  ];

  const rows = olderWork.flatMap(([work, make]) =>
    newerRequests.map(([request, newer]) => [work, request, make, newer] as const),
  );

  it.each(rows)('%s, after a request for %s: the newer request wins', async (_, __, make, newer) => {
    const env = setup();
    const old = make();
    await old.begin(env);
    // What was done for the old profile before the newer request came in (none of the newer
    // requests asks whether a helper answers: only a late or restarted request would).
    const profile = old.profile ?? OLD;
    const forOld = () => ({
      lateChecks: vi.mocked(env.native.consentedAsync).mock.calls.length,
      registrations: vi.mocked(env.deps.registerKey).mock.calls.length,
      leases: vi.mocked(env.deps.lease).mock.calls.filter(([id]) => id === OLD.serverId).length,
      knocks: env.fetch.mock.calls.filter(([, init]) => init?.body === 'lease-token').length,
      ups: vi.mocked(env.native.upAsync).mock.calls.filter(([config]) => config === profile.config).length,
    });
    const before = forOld();
    const waiting = newer.ask(env);
    await old.fire(env);
    await vi.advanceTimersByTimeAsync(20_000);
    waiting.release();
    await vi.advanceTimersByTimeAsync(600_000);
    newer.check(env);
    expect(forOld()).toEqual(before);
  });

  it('a request overtaken while it waits in the chain does nothing: no prompt, no tunnel', async () => {
    const { vpn, native, deps } = setup();
    const lease = deferred<VpnLease>();
    vi.mocked(deps.lease).mockReturnValueOnce(lease.promise);
    void vpn.ensureVpn(OLD);
    await settle();
    const plain = vpn.ensureVpn(plainProfile());
    void vpn.ensureVpn(RIO);
    lease.reject(new ApiError(500, 'http_error', 'x'));
    await expect(plain).resolves.toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.prepareAsync).toHaveBeenCalledTimes(2);
    expect(vpn.vpnState()).toEqual({ state: 'no-ar', label: 'VPN Rio', error: null });
  });

  it('the handshake wait ends as soon as a newer request comes in', async () => {
    const { vpn, host } = setup();
    host.age = -1;
    void vpn.ensureVpn(OLD);
    await vi.advanceTimersByTimeAsync(1_000);
    const none = vpn.ensureVpn(null);
    await vi.advanceTimersByTimeAsync(500);
    await expect(none).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('desligada');
  });

  it('asking again for the managed tunnel that is up keeps its monitor: a silent node is still restarted', async () => {
    const env = setup();
    await upFirst(env);
    await expect(env.vpn.ensureVpn(OLD)).resolves.toBe(true);
    env.host.age = 151;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(env.vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o nó parou de responder' });
    env.host.age = 3;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(env.vpn.vpnState().state).toBe('no-ar');
    expect(env.deps.lease).toHaveBeenCalledTimes(2);
  });
});

describe('waitRequiredVpn', () => {
  it('resolves at once for a profile that is not required, and once the profile is up', async () => {
    const { vpn } = setup();
    await expect(vpn.waitRequiredVpn(plainProfile())).resolves.toBeUndefined();
    const waiting = vpn.waitRequiredVpn(managedProfile());
    void vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(400);
    await expect(waiting).resolves.toBeUndefined();
    // A new key for the same server and node still counts as the same tunnel.
    await expect(vpn.waitRequiredVpn(managedProfile({ publicKey: 'bmV3' }))).resolves.toBeUndefined();
  });

  it('waits through restarts up to 90 s, then times out', async () => {
    const { vpn, service } = setup();
    service.gateStatus = 503;
    void vpn.ensureVpn(managedProfile());
    const outcome = vpn.waitRequiredVpn(managedProfile()).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(89_000);
    expect(vpn.vpnState().state).toBe('erro');
    await vi.advanceTimersByTimeAsync(1_500);
    const failure = await outcome;
    expect(failure).toBeInstanceOf(VpnWaitError);
    expect(failure).toMatchObject({ reason: 'timeout', message: 'A VPN do servidor não conectou.' });
  });

  it('does not time out while the consent prompt is open, and ends with consent on a refusal', async () => {
    const { vpn, host } = setup();
    let answer: (v: boolean) => void = () => {};
    host.prepare = () => new Promise<boolean>((resolve) => (answer = resolve));
    void vpn.ensureVpn(managedProfile());
    const outcome = vpn.waitRequiredVpn(managedProfile(), 10_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(60_000);
    answer(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(await outcome).toMatchObject({ reason: 'consent', message: 'A VPN não foi autorizada no aparelho.' });
  });

  it('ends with denied when the service refuses', async () => {
    const { vpn, service } = setup();
    service.lease = () => Promise.reject(new ApiError(403, 'http_error', 'x'));
    void vpn.ensureVpn(managedProfile());
    const outcome = vpn.waitRequiredVpn(managedProfile()).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(400);
    expect(await outcome).toMatchObject({ reason: 'denied', message: 'A API negou a VPN deste servidor.' });
  });
});

it('retryVpn takes the tunnel down, resets the back-off and asks again', async () => {
  const { vpn, native } = setup();
  await expect(vpn.retryVpn(null)).resolves.toBe(false);
  await vpn.ensureVpn(managedProfile());
  await expect(vpn.retryVpn(managedProfile())).resolves.toBe(true);
  expect(native.downAsync).toHaveBeenCalledTimes(1);
  expect(native.prepareAsync).toHaveBeenCalledTimes(2);
});

it('profile keys', () => {
  expect(profileKey(null)).toBeNull();
  expect(profileKey({ kind: 'openvpn', required: false })).toBeNull();
  expect(profileKey(plainProfile({ config: 'C' }))).toBe('C');
  expect(profileKey({ kind: 'nuvra', required: false, serverId: 's' })).toBe('nuvra|s|||');
});
