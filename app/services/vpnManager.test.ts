// The VPN manager against a fake host and a fake service, with fake timers: every timing
// rule (consent race, late consent, handshake wait, monitor, renewal, restart back-off)
// runs in milliseconds.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ApiError } from '../core/apiError';
import type { VpnLease, VpnProfile } from '../core/records';
import { FakeNativeVpn, HOST_KEY } from './fakeNativeVpn.test-support';
import {
  VpnWaitError,
  createVpnManager,
  profileKey,
  type ManagedVpnDeps,
  type VpnManager,
} from './vpnManager';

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
const RIO_NODE = { code: 'gig2', host: '198.18.10.10', gatePort: 7000 };
const RIO = managedProfile({
  serverId: 'srv-2',
  label: 'VPN Rio',
  node: RIO_NODE,
  config: '[Interface]\nAddress = 10.8.0.2/32\n[Peer]\nPublicKey = y\nEndpoint = 198.18.10.10:51820\n',
});

const plainProfile = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'wireguard',
  required: false,
  label: 'WG',
  config: '[Interface]\nPrivateKey = k\n',
  ...over,
});

/** The host, whose answers the test can change at any time. */
function fakeHost() {
  const host = new FakeNativeVpn();
  return { host, native: host.native };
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
    // Every up and every tear-down raises the epoch.
    await vpn.downVpn();
    expect(vpn.vpnTunnel()).toEqual({ live: false, epoch: epoch0 + 2 });
  });

  it('a managed profile without a label comes up as "VPN NUVRA"; a handshake age of 0 counts', async () => {
    const { vpn, native, host } = setup();
    host.age = 0;
    await expect(vpn.ensureVpn(managedProfile({ label: null }))).resolves.toBe(true);
    expect(native.upAsync).toHaveBeenCalledWith(managedProfile().config, 'VPN NUVRA', true);
    expect(vpn.vpnState()).toEqual({ state: 'no-ar', label: 'VPN NUVRA', error: null });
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

  it('outside the host every request is sem-modulo, and downVpn has nothing to do', async () => {
    const vpn = createVpnManager({ native: null });
    expect(vpn.vpnSupported()).toBe(false);
    expect(vpn.vpnRequired(managedProfile())).toBe(false);
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState().state).toBe('sem-modulo');
    await expect(vpn.downVpn()).resolves.toBeUndefined();
    expect(vpn.vpnState().state).toBe('sem-modulo');
  });

  it('plain profile: up with its label, and a host failure is kept as it stands without a restart', async () => {
    const { vpn, native, host } = setup();
    const epoch0 = vpn.vpnTunnel().epoch;
    await expect(vpn.ensureVpn(plainProfile({ label: null }))).resolves.toBe(true);
    expect(native.upAsync).toHaveBeenCalledWith(plainProfile().config, 'nuvra', false);
    expect(vpn.vpnState().label).toBe('nuvra');
    expect(vpn.vpnTunnel()).toEqual({ live: true, epoch: epoch0 + 1 });
    // The same configuration is up already: no second prompt, no second up.
    await expect(vpn.ensureVpn(plainProfile({ label: null }))).resolves.toBe(true);
    expect(native.prepareAsync).toHaveBeenCalledTimes(1);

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

  it('a plain tunnel replaced by another: no down before the up, the epoch moves once', async () => {
    const { vpn, native, host } = setup();
    await vpn.ensureVpn(plainProfile());
    const { epoch } = vpn.vpnTunnel();
    await expect(vpn.ensureVpn(plainProfile({ config: 'other', label: 'Outro' }))).resolves.toBe(true);
    expect(native.downAsync).not.toHaveBeenCalled();
    expect(vpn.vpnTunnel()).toEqual({ live: true, epoch: epoch + 1 });
    expect(host.config).toBe('other');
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
          host.linkHelper();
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

  it.each([
    ['forgetLateConsent', (vpn: VpnManager) => vpn.forgetLateConsent()],
    ['a new request for the same profile, at its prompt', (vpn: VpnManager) => void vpn.ensureVpn(plainProfile())],
    ['downVpn', (vpn: VpnManager) => void vpn.downVpn()],
  ])('%s stops the late-consent poll', async (_, stop) => {
    const { vpn, native, host } = setup();
    host.prepare = () => new Promise<boolean>(() => {});
    void vpn.ensureVpn(plainProfile());
    await vi.advanceTimersByTimeAsync(120_000);
    stop(vpn);
    await settle();
    host.linkHelper();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.consentedAsync).not.toHaveBeenCalled();
    expect(native.upAsync).not.toHaveBeenCalled();
  });

  it('a restart whose consent check fails ends in sem-consentimento', async () => {
    const { vpn, native, service } = setup();
    service.gateStatus = 500;
    await vpn.ensureVpn(managedProfile());
    vi.mocked(native.consentedAsync).mockRejectedValue('helper ausente');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(vpn.vpnState().state).toBe('sem-consentimento');
  });

  it('the state reads desligada while a request waits for consent with nothing up; a lost tunnel reads up until the refusal', async () => {
    const { vpn, host, service } = setup();
    service.gateStatus = 500;
    await vpn.ensureVpn(managedProfile());
    expect(vpn.vpnState().state).toBe('erro');
    /** The state while a request for `profile` waits at its prompt, which is then refused. */
    const atPrompt = async (profile: VpnProfile) => {
      const prompt = deferred<boolean>();
      host.hold('prepare', prompt.promise);
      void vpn.ensureVpn(profile);
      await settle();
      const { state } = vpn.vpnState();
      prompt.resolve(false);
      await settle();
      return state;
    };
    for (const profile of [plainProfile(), managedProfile({ serverId: 'srv-3' })]) {
      expect(await atPrompt(profile)).toBe('desligada');
    }
    for (const profile of [plainProfile({ config: 'other' }), managedProfile()]) {
      await vpn.ensureVpn(null);
      await vpn.ensureVpn(plainProfile());
      // A prompt shows only once the helper is gone, and its tunnel with it; until the answer
      // nothing has told the manager.
      host.loseHelper();
      expect(await atPrompt(profile)).toBe('no-ar');
      expect(vpn.vpnState()).toMatchObject({ state: 'sem-consentimento', label: null });
      expect(vpn.vpnTunnel().live).toBe(false);
    }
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
    const { vpn, deps, native, host } = setup();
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
    // A new host key is registered at once, whatever the time since the last one.
    host.publicKey = async () => 'bmV3LWtleQ==';
    await vpn.ensureVpn(stale);
    expect(deps.registerKey).toHaveBeenLastCalledWith('bmV3LWtleQ==');
  });

  it.each([
    ['a refusal', new ApiError(403, 'http_error', 'Proibido.'), 'recusada', 'Error: Proibido.'],
    ['a server error', new ApiError(500, 'http_error', 'Erro no servidor. Tente de novo.'), 'erro', 'Error: Erro no servidor. Tente de novo.'],
    // The type name, a colon and a blank even when the message is empty.
    ['an error without a message', new TypeError(''), 'erro', 'TypeError: '],
  ])('a registration that meets %s ends in its state', async (_, failure, state, text) => {
    const { vpn, deps } = setup();
    vi.mocked(deps.registerKey).mockRejectedValueOnce(failure);
    await expect(vpn.ensureVpn(managedProfile({ publicKey: 'x' }))).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({ state, error: text });
    await vi.advanceTimersByTimeAsync(300_000);
    expect(deps.registerKey).toHaveBeenCalledTimes(1);
  });

  it('a vault failure is "cofre da VPN: " and the host text', async () => {
    const { vpn, host } = setup();
    host.publicKey = () => Promise.reject('credencial ilegível');
    await expect(vpn.ensureVpn(managedProfile())).resolves.toBe(false);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'cofre da VPN: credencial ilegível' });
  });

  it('without service calls or node data it fails at once', async () => {
    const { vpn } = setup();
    await expect(vpn.ensureVpn(managedProfile({ node: null }))).resolves.toBe(false);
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
    // The failed attempt reports its state itself, before its restart's tear-down runs.
    await expect(vpn.ensureVpn(managedProfile()).then(() => vpn.vpnState().state)).resolves.toBe('erro');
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
    let settled = false;
    const result = vpn.ensureVpn(managedProfile()).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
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

  it("knocks through the page's fetch when none is given, and leaves no timer behind", async () => {
    const pageFetch = vi.fn(async () => new Response(null, { status: 204 }));
    vi.stubGlobal('fetch', pageFetch);
    try {
      const vpn = createVpnManager({ native: fakeHost().native });
      await vpn.knock({ code: 'x', host: '198.18.10.9', gatePort: 7000 }, 't');
      expect(pageFetch).toHaveBeenCalledWith('http://198.18.10.9:7000/v1/lease', expect.anything());
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['a host that is not dotted IPv4', { code: 'gru1', host: 'node.example', gatePort: 7000 }, 'Error: nó da VPN inválido'],
    ['a host with text before it', { code: 'gru1', host: 'x198.18.0.9', gatePort: 7000 }, 'Error: nó da VPN inválido'],
    ['a host with a fifth part', { code: 'gru1', host: '198.18.0.9.1', gatePort: 7000 }, 'Error: nó da VPN inválido'],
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
    // The helper dies with its tunnel: the tunnel is reported down and the restart finds no
    // helper to ask.
    host.loseHelper();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'sem-consentimento', error: 'o túnel caiu' });
    const asked = vi.mocked(native.consentedAsync).mock.calls.length;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(vi.mocked(native.consentedAsync).mock.calls.length).toBe(asked);
  });

  it.each([
    ['35 s after up is still within the grace', 20_000, 'no-ar'],
    ['a moment past 35 s after up is not', 20_001, 'erro'],
  ])('no handshake at a tick whose status answer comes %s', async (_, statusDelayMs, state) => {
    const { vpn, host, native } = await upManaged();
    host.age = -1;
    // The tick at 15 s reads the clock once its status and age answers are in.
    vi.mocked(native.statusAsync).mockImplementationOnce(async () => {
      await new Promise((resolve) => setTimeout(resolve, statusDelayMs));
      return 'up';
    });
    await vi.advanceTimersByTimeAsync(15_000 + statusDelayMs);
    expect(vpn.vpnState().state).toBe(state);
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

  it('a tick that is still busy skips the next one', async () => {
    const { native, host } = await upManaged();
    host.hold('status', new Promise<string>(() => {}));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(native.statusAsync).toHaveBeenCalledTimes(1);
  });

  it('ticks 15 s after each up, also after a tear-down and a new up', async () => {
    const { vpn, native } = await upManaged();
    await vi.advanceTimersByTimeAsync(5_000);
    await vpn.downVpn();
    await vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(14_999);
    expect(native.statusAsync).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(native.statusAsync).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['0 s', 0, 2_000],
    ['150 s', 150, 2_000],
    ['none yet (-1)', -1, 15_000],
    ['151 s', 151, 15_000],
  ])('a handshake age of %s %s the back-off: the restart of a fallen tunnel comes after %i ms', async (_, age, delay) => {
    const { vpn, host, service, deps } = setup();
    service.gateStatus = 500;
    await vpn.ensureVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(2_000 + 5_000 - 1);
    service.gateStatus = 204;
    await vi.advanceTimersByTimeAsync(1);
    expect(vpn.vpnState().state).toBe('no-ar');
    // Two restarts so far: the next one would wait 15 s unless a healthy tick resets it.
    host.age = age;
    host.status = 'down';
    const leases = vi.mocked(deps.lease).mock.calls.length;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o túnel caiu' });
    host.status = undefined;
    host.age = 3;
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(deps.lease).toHaveBeenCalledTimes(leases);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.lease).toHaveBeenCalledTimes(leases + 1);
  });

  it('a node whose last handshake is 0 s or 150 s old long after up is healthy', async () => {
    const { vpn, host, native } = await upManaged();
    host.age = 0;
    await vi.advanceTimersByTimeAsync(45_000);
    host.age = 150;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(vpn.vpnState().state).toBe('no-ar');
    expect(native.downAsync).not.toHaveBeenCalled();
  });

  it('a successful renewal extends the lease by 10 min: later failures restart only near its end', async () => {
    const { vpn, service } = await upManaged();
    await vi.advanceTimersByTimeAsync(240_000);
    service.lease = async () => {
      throw new ApiError(0, 'network', 'x');
    };
    // Renewed at 240 s: the lease ends at 840 s, so the restart comes with the failure at 810 s.
    await vi.advanceTimersByTimeAsync(810_000 - 240_000 - 1);
    expect(vpn.vpnState().state).toBe('no-ar');
    await vi.advanceTimersByTimeAsync(1);
    expect(vpn.vpnState()).toMatchObject({ state: 'erro', error: 'a licença não renovou' });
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
    // The refusal is its own profile's reason.
    await expect(vpn.waitRequiredVpn(managedProfile(), 1_000)).rejects.toMatchObject({ reason: 'denied' });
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
  type Env = ReturnType<typeof setup> & { requests: Promise<boolean>[] };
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

  type Call<T> = ReturnType<typeof deferred<T>>;

  /**
   * Work for `profile` that waits on one call of the host or the service (`park` hands the
   * call out), which `answer` then settles.
   */
  const parkedOn = <T,>(
    park: (env: Env, call: Promise<T>) => void,
    answer: (call: Call<T>, env: Env) => unknown,
    profile: VpnProfile = OLD,
  ): OldWork => {
    const call = deferred<T>();
    return {
      profile,
      begin: async (env) => {
        park(env, call.promise);
        env.requests.push(env.vpn.ensureVpn(profile));
        await settle();
      },
      fire: async (env) => {
        await answer(call, env);
      },
    };
  };
  const failing =
    (failure: () => unknown) =>
    (call: { reject(failure: unknown): void }): void =>
      call.reject(failure());
  const OLD_PLAIN = plainProfile({ config: '[Interface]\nPrivateKey = velha\n', label: 'WG velho' });
  const STALE_KEY = managedProfile({ publicKey: 'b2xkLWtleQ==' });
  const parkPrompt = (env: Env, call: Promise<boolean>) => env.host.hold('prepare', call);
  const parkUp = (env: Env, call: Promise<null>) => env.host.hold('up', call);
  const parkLease = (env: Env, call: Promise<VpnLease>) => vi.mocked(env.deps.lease).mockReturnValueOnce(call);
  const parkKeyRead = (env: Env, call: Promise<string>) => env.host.hold('publicKey', call);

  const upFirst = async ({ vpn }: { vpn: VpnManager }) => {
    await expect(vpn.ensureVpn(OLD)).resolves.toBe(true);
  };

  /** The node of the tunnel that is up goes silent: a restart brings the tunnel back 2 s later. */
  const silentNodeIsRestarted = async (env: ReturnType<typeof setup>) => {
    env.host.age = 151;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(env.vpn.vpnState()).toMatchObject({ state: 'erro', error: 'o nó parou de responder' });
    env.host.age = 3;
    await vi.advanceTimersByTimeAsync(2_000);
    expect(env.vpn.vpnState().state).toBe('no-ar');
  };

  /** Work of the session that is up, waiting on one call its monitor makes `afterMs` after up. */
  const sessionParkedOn = <T,>(
    park: (env: Env, call: Promise<T>) => void,
    afterMs: number,
    answer: (call: Call<T>) => void,
  ): OldWork => {
    const call = deferred<T>();
    return {
      begin: async (env) => {
        await upFirst(env);
        park(env, call.promise);
        await vi.advanceTimersByTimeAsync(afterMs);
      },
      fire: async () => answer(call),
    };
  };

  const olderWork: [string, () => OldWork][] = [
    ...[500, 204].map((status): [string, () => OldWork] => [
      `a knock answered ${status}`,
      () =>
        parkedOn<Response>(
          (env, call) => env.fetch.mockImplementationOnce(() => call),
          (call) => call.resolve(new Response(null, { status })),
        ),
    ]),
    ['a lease that fails', () => parkedOn(parkLease, failing(serverError))],
    ['an up that fails', () => parkedOn(parkUp, failing(() => 'wintun: falhou'))],
    ['a prepare that rejects', () => parkedOn(parkPrompt, failing(() => 'powershell: erro'))],
    ['a plain up that fails', () => parkedOn(parkUp, failing(() => 'wintun: falhou'), OLD_PLAIN)],
    ['a plain prepare that rejects', () => parkedOn(parkPrompt, failing(() => 'powershell: erro'), OLD_PLAIN)],
    ['a device key read that fails', () => parkedOn(parkKeyRead, failing(() => 'cofre'))],
    [
      'a key registration that fails',
      () =>
        parkedOn(
          (env, call) => vi.mocked(env.deps.registerKey).mockReturnValueOnce(call),
          failing(serverError),
          STALE_KEY,
        ),
    ],
    // Old work that succeeds once the newer request is made.
    [
      'a device key read that answers',
      () => parkedOn(parkKeyRead, (call) => call.resolve(HOST_KEY), STALE_KEY),
    ],
    ...[OLD, OLD_PLAIN].map((profile): [string, () => OldWork] => [
      `a ${profile.kind} prompt answered yes`,
      () => parkedOn(parkPrompt, (call) => call.resolve(true), profile),
    ]),
    [
      'a lease granted',
      () => parkedOn(parkLease, async (call, env) => call.resolve(await env.service.lease('srv-1'))),
    ],
    ...[OLD, OLD_PLAIN].map((profile): [string, () => OldWork] => [
      `a ${profile.kind} up that succeeds`,
      () => parkedOn(parkUp, (call) => call.resolve(null), profile),
    ]),
    // A handshake wait that times out, and one whose handshake comes late in it.
    ...(
      [
        ['a handshake that times out', 15_000],
        ['a handshake that comes late in its wait', 0],
      ] as const
    ).map(([name, waitMs]): [string, () => OldWork] => [
      name,
      () => ({
        begin: async (env) => {
          env.host.age = -1;
          env.requests.push(env.vpn.ensureVpn(OLD));
          await vi.advanceTimersByTimeAsync(1_000);
        },
        fire: async (env) => {
          await vi.advanceTimersByTimeAsync(waitMs);
          env.host.age = 3;
        },
      }),
    ]),
    [
      "a failed attempt's tear-down",
      () => {
        const down = deferred<null>();
        return {
          begin: async (env) => {
            env.host.age = -1;
            env.host.hold('down', down.promise);
            env.requests.push(env.vpn.ensureVpn(OLD));
            await vi.advanceTimersByTimeAsync(15_000);
            expect(env.native.downAsync).toHaveBeenCalledTimes(1);
          },
          fire: async (env) => {
            env.host.age = 3;
            down.resolve(null);
          },
        };
      },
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
      'a monitor tick in flight that finds the tunnel down',
      () =>
        sessionParkedOn<string>(
          (env, call) => env.host.hold('status', call),
          15_000,
          (call) => call.resolve('down'),
        ),
    ],
    [
      'a renewal that is refused',
      () =>
        sessionParkedOn(
          parkLease,
          240_000,
          (call) => call.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.')),
        ),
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
          env.host.hold('prepare', new Promise<boolean>(() => {}));
          env.requests.push(env.vpn.ensureVpn(OLD));
          await vi.advanceTimersByTimeAsync(120_000);
          expect(env.vpn.vpnState().state).toBe('sem-consentimento');
        },
        fire: async (env) => {
          env.host.linkHelper();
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
    ask: ({ vpn, host }) => {
      const prompt = deferred<boolean>();
      host.hold('prepare', prompt.promise);
      void vpn.ensureVpn(profile);
      return { release: () => prompt.resolve(true) };
    },
    check: ({ vpn, host }) => {
      expect(vpn.vpnState()).toEqual({ state: 'no-ar', label, error: null });
      expect(host.config).toBe(profile.config);
    },
  });

  const viaTearDown = (make: (vpn: VpnManager) => Promise<unknown>, states: readonly string[]): Newer => ({
    ask: ({ vpn, host }) => {
      const down = deferred<void>();
      host.hold('down', down.promise);
      void make(vpn);
      return { release: () => down.resolve() };
    },
    check: ({ vpn, host }) => {
      expect(host.tunnel).toBeNull();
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
    const env: Env = { ...setup(), requests: [] };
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
    // The old request reports that its tunnel is not up.
    for (const request of env.requests) await expect(request).resolves.toBe(false);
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

  it('the handshake wait ends as soon as a newer request comes in, and takes its own tunnel down', async () => {
    const { vpn, host, native } = setup();
    host.age = -1;
    const old = vpn.ensureVpn(OLD);
    await vi.advanceTimersByTimeAsync(1_000);
    const none = vpn.ensureVpn(null);
    await vi.advanceTimersByTimeAsync(500);
    await expect(none).resolves.toBe(false);
    await expect(old).resolves.toBe(false);
    // The old attempt's own tear-down came first: the request for no profile found none.
    expect(vpn.vpnState().state).toBe('sem-perfil');
    expect(native.downAsync).toHaveBeenCalledTimes(1);
    expect(host.tunnel).toBeNull();
  });

  it('asking again for a managed tunnel that a request ended at its key registration left up takes over its session', async () => {
    const env = setup();
    await upFirst(env);
    await expect(env.vpn.ensureVpn(STALE_KEY)).resolves.toBe(false);
    expect(env.vpn.vpnState().state).toBe('preparando');
    expect(env.vpn.vpnTunnel().live).toBe(true);
    await expect(env.vpn.ensureVpn(OLD)).resolves.toBe(true);
    expect(env.native.upAsync).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(240_000);
    expect(env.deps.lease).toHaveBeenCalledTimes(2);
    // Its failures are the latest request's again: the silent node is restarted.
    await silentNodeIsRestarted(env);
    expect(env.native.upAsync).toHaveBeenCalledTimes(2);
  });

  it('a request made while a restart is pending does not join the request that was running', async () => {
    const env = setup();
    await upFirst(env);
    // A request for the same tunnel is running (at the device key read) when the tick restarts.
    const read = deferred<string>();
    env.host.hold('publicKey', read.promise);
    const running = env.vpn.ensureVpn(OLD);
    env.host.status = 'down';
    await vi.advanceTimersByTimeAsync(15_000);
    env.host.status = undefined;
    const again = env.vpn.ensureVpn(OLD);
    expect(again).not.toBe(running);
    read.resolve(HOST_KEY);
    // The running request finds the failed tunnel still held, but no session: it brings the
    // tunnel up again itself.
    await expect(running).resolves.toBe(true);
    await expect(again).resolves.toBe(true);
    // Brought up at once, not after the restart's back-off.
    expect(env.vpn.vpnState().state).toBe('no-ar');
  });

  it('a request stays joinable after an older one it overtook settles', async () => {
    const env = setup();
    const lease = deferred<VpnLease>();
    vi.mocked(env.deps.lease).mockReturnValueOnce(lease.promise);
    const old = env.vpn.ensureVpn(OLD);
    await settle();
    const plain = env.vpn.ensureVpn(plainProfile());
    lease.reject(new ApiError(500, 'http_error', 'x'));
    await expect(old).resolves.toBe(false);
    expect(env.vpn.ensureVpn(plainProfile())).toBe(plain);
  });

  it('asking again for the managed tunnel that is up keeps its monitor: a silent node is still restarted', async () => {
    const env = setup();
    await upFirst(env);
    await expect(env.vpn.ensureVpn(OLD)).resolves.toBe(true);
    await silentNodeIsRestarted(env);
    expect(env.deps.lease).toHaveBeenCalledTimes(2);
  });
});

describe('switching servers while the network fails settles on the newest request', () => {
  const OLD = managedProfile();
  /** A managed profile whose device key the service does not hold yet: its request ends at the registration. */
  const UNREGISTERED = managedProfile({ ...RIO, publicKey: 'b2xkLWtleQ==' });
  const olderServer = (env: ReturnType<typeof setup>) => ({
    leases: vi.mocked(env.deps.lease).mock.calls.filter(([id]) => id === OLD.serverId).length,
    ups: vi.mocked(env.native.upAsync).mock.calls.filter(([config]) => config === OLD.config).length,
  });

  it('a request made while a failed attempt takes its tunnel down: the old server never comes back', async () => {
    const env = setup();
    env.host.age = -1;
    const down = deferred<null>();
    env.host.hold('down', down.promise);
    const old = env.vpn.ensureVpn(OLD);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(env.native.downAsync).toHaveBeenCalledTimes(1);
    env.host.age = 3;
    const before = olderServer(env);
    const plain = env.vpn.ensureVpn(plainProfile());
    down.resolve(null);
    await expect(plain).resolves.toBe(true);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(olderServer(env)).toEqual(before);
    expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: 'WG', error: null });
    expect(env.host.config).toBe(plainProfile().config);
    await expect(old).resolves.toBe(false);
  });

  it('an up that fails after downVpn leaves no "no-ar" without a tunnel', async () => {
    const env = setup();
    await env.vpn.ensureVpn(plainProfile());
    const up = deferred<never>();
    env.host.hold('up', up.promise);
    const other = env.vpn.ensureVpn(plainProfile({ config: 'other' }));
    await settle();
    const down = env.vpn.downVpn();
    up.reject('wintun: falhou');
    await down;
    await expect(other).resolves.toBe(false);
    expect(env.vpn.vpnState().state).not.toBe('no-ar');
    expect(env.vpn.vpnTunnel().live).toBe(false);
  });

  it('an attempt overtaken in its handshake wait takes its own tunnel down, also when the newer request ends early', async () => {
    const env = setup();
    env.host.age = -1;
    const old = env.vpn.ensureVpn(OLD);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(env.host.tunnel).not.toBeNull();
    const newer = env.vpn.ensureVpn(UNREGISTERED);
    await vi.advanceTimersByTimeAsync(500);
    await expect(newer).resolves.toBe(false);
    await expect(old).resolves.toBe(false);
    expect(env.vpn.vpnState().state).toBe('preparando');
    expect(env.host.tunnel).toBeNull();
    expect(env.vpn.vpnTunnel().live).toBe(false);
  });

  it("an older request's failed prompt leaves no tunnel held: the next request for it asks again", async () => {
    const env = setup();
    await env.vpn.ensureVpn(plainProfile());
    // The helper dies with its tunnel; the next prompt is the host starting a new one.
    env.host.loseHelper();
    const prompt = deferred<boolean>();
    env.host.hold('prepare', prompt.promise);
    const other = env.vpn.ensureVpn(plainProfile({ config: 'other' }));
    await settle();
    const again = env.vpn.ensureVpn(plainProfile());
    prompt.reject('powershell: erro');
    await expect(other).resolves.toBe(false);
    await expect(again).resolves.toBe(true);
    expect(env.native.prepareAsync).toHaveBeenCalledTimes(3);
    expect(env.native.upAsync).toHaveBeenCalledTimes(2);
    expect(env.host.config).toBe(plainProfile().config);
    expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: 'WG', error: null });
  });

  it('a restart decided while the chain is busy gives way to a request made before its tear-down runs', async () => {
    const env = setup();
    await env.vpn.ensureVpn(OLD);
    const read = deferred<string>();
    env.host.hold('publicKey', read.promise);
    const running = env.vpn.ensureVpn(OLD);
    env.host.status = 'down';
    await vi.advanceTimersByTimeAsync(15_000);
    const down = env.vpn.downVpn();
    read.resolve(HOST_KEY);
    await down;
    await expect(running).resolves.toBe(false);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(env.vpn.vpnState()).toEqual({ state: 'desligada', label: null, error: null });
    expect(env.deps.lease).toHaveBeenCalledTimes(1);
  });

  it("a stale session's failure leaves the newer running request joinable", async () => {
    const env = setup();
    await env.vpn.ensureVpn(OLD);
    const prompt = deferred<boolean>();
    env.host.hold('prepare', prompt.promise);
    const first = env.vpn.ensureVpn(plainProfile());
    env.host.age = 151;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(env.native.statusAsync).toHaveBeenCalledTimes(1);
    expect(env.vpn.ensureVpn(plainProfile())).toBe(first);
    prompt.resolve(true);
    await expect(first).resolves.toBe(true);
    expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: 'WG', error: null });
  });

  it('a tunnel left up by a request that ended at the key registration stays watched and renewed', async () => {
    const env = setup();
    await expect(env.vpn.ensureVpn(OLD)).resolves.toBe(true);
    await expect(env.vpn.ensureVpn(UNREGISTERED)).resolves.toBe(false);
    expect(env.host.tunnel).not.toBeNull();
    await vi.advanceTimersByTimeAsync(240_000);
    expect(olderServer(env).leases).toBe(2);
    expect(env.fetch.mock.calls.filter(([, init]) => init?.body === 'lease-token')).toHaveLength(2);
    expect(env.vpn.vpnState().state).toBe('preparando');
    // Its node goes silent: the tunnel goes down without a restart, and the state stays the
    // newer request's.
    env.host.age = 151;
    await vi.advanceTimersByTimeAsync(15_000);
    expect(env.host.tunnel).toBeNull();
    expect(env.vpn.vpnTunnel().live).toBe(false);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(olderServer(env)).toEqual({ leases: 2, ups: 1 });
    expect(env.vpn.vpnState()).toEqual({ state: 'preparando', label: null, error: null });
  });

  it.each([
    ['a status answer', 15_000, (env: ReturnType<typeof setup>, call: Promise<never>) =>
      env.host.hold('status', call)],
    ['a refused renewal', 240_000, (env: ReturnType<typeof setup>, call: Promise<never>) =>
      vi.mocked(env.deps.lease).mockReturnValueOnce(call)],
  ])("%s of a session that another server's replaced leaves the new session watched", async (_, afterMs, park) => {
    const env = setup();
    await env.vpn.ensureVpn(OLD);
    const call = deferred<never>();
    park(env, call.promise);
    await vi.advanceTimersByTimeAsync(afterMs);
    await expect(env.vpn.ensureVpn(RIO)).resolves.toBe(true);
    call.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.'));
    await vi.advanceTimersByTimeAsync(240_000);
    const rioLeases = vi.mocked(env.deps.lease).mock.calls.filter(([id]) => id === RIO.serverId);
    expect(rioLeases).toHaveLength(2);
    expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: 'VPN Rio', error: null });
  });
});

describe('the state tells what the host has', () => {
  const SAO_PAULO = managedProfile();
  const PLAIN = plainProfile({ required: true });
  /** A managed profile whose device key the service does not hold yet. */
  const UNREGISTERED = managedProfile({ ...RIO, publicKey: 'b2xkLWtleQ==' });

  /** Requests for another target that end without touching the tunnel that is up, each in its own state. */
  const endsEarly: [string, string, (env: ReturnType<typeof setup>) => Promise<boolean>][] = [
    ['at its key registration', 'preparando', (env) => env.vpn.ensureVpn(UNREGISTERED)],
    [
      'at a refused key registration',
      'recusada',
      (env) => {
        vi.mocked(env.deps.registerKey).mockRejectedValueOnce(new ApiError(403, 'vpn_denied', 'Sem VPN.'));
        return env.vpn.ensureVpn(UNREGISTERED);
      },
    ],
    [
      'at a failed key registration',
      'erro',
      (env) => {
        vi.mocked(env.deps.registerKey).mockRejectedValueOnce(new ApiError(500, 'http_error', 'x'));
        return env.vpn.ensureVpn(UNREGISTERED);
      },
    ],
  ];
  const rows = [SAO_PAULO, PLAIN].flatMap((profile) =>
    endsEarly.map(([how, state, other]) => [profile.kind, how, state, profile, other] as const),
  );

  it.each(rows)(
    'a %s tunnel asked for again after a request for another target ended %s (%s) says it is up',
    async (_, __, state, profile, other) => {
      const env = setup();
      await expect(env.vpn.ensureVpn(profile)).resolves.toBe(true);
      await expect(other(env)).resolves.toBe(false);
      expect(env.vpn.vpnState().state).toBe(state);
      expect(env.host.config).toBe(profile.config);

      await expect(env.vpn.ensureVpn(profile)).resolves.toBe(true);
      expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: profile.label, error: null });
      await expect(env.vpn.waitRequiredVpn(profile, 1_000)).resolves.toBeUndefined();
      // Nothing else changed: the same tunnel, no tear-down, no new lease.
      expect(env.native.upAsync).toHaveBeenCalledTimes(1);
      expect(env.native.downAsync).not.toHaveBeenCalled();
      expect(vi.mocked(env.deps.lease).mock.calls.filter(([id]) => id === SAO_PAULO.serverId)).toHaveLength(
        profile === SAO_PAULO ? 1 : 0,
      );
    },
  );

  // The host prompts only while no helper is linked, and a helper's tunnel lives only while
  // it is: a prompt refused or timed out means no tunnel, whichever request is newest by then.
  const withholds: [string, (prompt: ReturnType<typeof deferred<boolean>>) => Promise<void>][] = [
    [
      'refused',
      async (prompt) => {
        prompt.resolve(false);
        await settle();
      },
    ],
    [
      'left to time out',
      async () => {
        await vi.advanceTimersByTimeAsync(120_000);
      },
    ],
  ];
  const lostRows = [SAO_PAULO, PLAIN].flatMap((profile) =>
    withholds.flatMap(([how, withhold]) =>
      [false, true].map((overtaken) => [profile.kind, how, overtaken, profile, withhold] as const),
    ),
  );

  it.each(lostRows)(
    "a %s tunnel whose helper died, after another target's prompt was %s (asked for again meanwhile: %s), is asked for anew",
    async (_, __, overtaken, profile, withhold) => {
      const env = setup();
      await expect(env.vpn.ensureVpn(profile)).resolves.toBe(true);
      // The helper dies, and its tunnel with it; nothing has told the manager yet.
      env.host.loseHelper();
      const prompt = deferred<boolean>();
      env.host.hold('prepare', prompt.promise);
      const other = env.vpn.ensureVpn(plainProfile({ config: 'other' }));
      await settle();
      expect(env.native.prepareAsync).toHaveBeenCalledTimes(2);
      let again = overtaken ? env.vpn.ensureVpn(profile) : null;
      await withhold(prompt);
      await expect(other).resolves.toBe(false);
      if (!again) {
        expect(env.vpn.vpnState()).toMatchObject({ state: 'sem-consentimento', label: null });
        expect(env.vpn.vpnTunnel().live).toBe(false);
        again = env.vpn.ensureVpn(profile);
      }
      // The request asks again, and the prompt answered yes brings the tunnel up for real.
      await expect(again).resolves.toBe(true);
      expect(env.native.prepareAsync).toHaveBeenCalledTimes(3);
      expect(env.host.config).toBe(profile.config);
      expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: profile.label, error: null });
    },
  );

  it('a plain up that replaces a managed tunnel says none is up until the new one is', async () => {
    const env = setup();
    await env.vpn.ensureVpn(SAO_PAULO);
    const up = deferred<null>();
    env.host.hold('up', up.promise);
    const plain = env.vpn.ensureVpn(PLAIN);
    await settle();
    expect(env.native.upAsync).toHaveBeenCalledTimes(2);
    expect(env.host.tunnel).toBeNull();
    expect(env.vpn.vpnTunnel().live).toBe(false);
    expect(env.vpn.vpnState()).toMatchObject({ state: 'desligada', label: null });
    const managedWait = env.vpn.waitRequiredVpn(SAO_PAULO, 1_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1_200);
    await expect(managedWait).resolves.toMatchObject({ reason: 'timeout' });
    up.resolve(null);
    await expect(plain).resolves.toBe(true);
    expect(env.vpn.vpnState()).toEqual({ state: 'no-ar', label: 'WG', error: null });
  });

  it('after downVpn an older refusal is no reason for a profile that was never refused', async () => {
    const env = setup();
    env.service.lease = (serverId) =>
      serverId === SAO_PAULO.serverId
        ? Promise.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.'))
        : Promise.resolve({ node: RIO_NODE, token: 'lease-rio' });
    await expect(env.vpn.ensureVpn(SAO_PAULO)).resolves.toBe(false);
    expect(env.vpn.vpnState().state).toBe('recusada');
    const read = deferred<string>();
    env.host.hold('publicKey', read.promise);
    const rio = env.vpn.ensureVpn(RIO);
    await settle();
    const down = env.vpn.downVpn();
    read.resolve(HOST_KEY);
    await down;
    await expect(rio).resolves.toBe(false);
    let settled = false;
    const waiting = env.vpn
      .waitRequiredVpn(RIO, 5_000)
      .catch((e: unknown) => e)
      .finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(4_800);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    await expect(waiting).resolves.toMatchObject({ reason: 'timeout' });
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
    let settled = false;
    const outcome = vpn
      .waitRequiredVpn(managedProfile())
      .catch((e: unknown) => e)
      .finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(89_999);
    expect(vpn.vpnState().state).toBe('erro');
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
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

  it('a required plain profile counts once up; a managed one not while it waits for its handshake', async () => {
    const { vpn, host } = setup();
    const plain = plainProfile({ required: true });
    void vpn.ensureVpn(plain);
    const plainUp = vpn.waitRequiredVpn(plain);
    await vi.advanceTimersByTimeAsync(400);
    await expect(plainUp).resolves.toBeUndefined();
    // Another plain tunnel that is up is not this one.
    const other = vpn.waitRequiredVpn(plainProfile({ required: true, config: 'other' }), 1_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1_200);
    await expect(other).resolves.toMatchObject({ reason: 'timeout' });
    host.age = -1;
    void vpn.ensureVpn(managedProfile());
    let done = false;
    void vpn.waitRequiredVpn(managedProfile()).finally(() => (done = true));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(vpn.vpnTunnel().live).toBe(true);
    expect(done).toBe(false);
  });

  it("with nothing asked for, it times out; another profile's outcome does not end it early, its own does", async () => {
    const { vpn } = setup();
    const mine = plainProfile({ required: true });
    const nothing = vpn.waitRequiredVpn(mine, 1_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1_200);
    await expect(nothing).resolves.toMatchObject({ reason: 'timeout' });
    // Another required profile that cannot be brought up.
    await vpn.ensureVpn(plainProfile({ required: true, config: '' }));
    expect(vpn.vpnState().state).toBe('nao-suportada');
    let settled = false;
    const waiting = vpn
      .waitRequiredVpn(mine, 5_000)
      .catch((e: unknown) => e)
      .finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(4_800);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(400);
    expect(await waiting).toMatchObject({ reason: 'timeout' });
    // Its own unsupported profile ends the wait at once.
    const unsupported = plainProfile({ required: true, config: '' });
    await vpn.ensureVpn(unsupported);
    const own = vpn.waitRequiredVpn(unsupported, 60_000).catch((e: unknown) => e);
    await settle();
    await expect(own).resolves.toMatchObject({ reason: 'timeout' });
  });

  it('a state of an earlier attempt does not end the wait while a new attempt for the profile runs', async () => {
    const { vpn, host } = setup();
    host.prepare = async () => false;
    await vpn.ensureVpn(managedProfile());
    expect(vpn.vpnState().state).toBe('sem-consentimento');
    host.prepare = async () => true;
    // The new attempt is still reading the device key when the wait looks.
    let give: (key: string) => void = () => {};
    host.publicKey = () => new Promise<string>((resolve) => (give = resolve));
    void vpn.ensureVpn(managedProfile());
    await settle();
    const waiting = vpn.waitRequiredVpn(managedProfile());
    await vi.advanceTimersByTimeAsync(1_000);
    give(HOST_KEY);
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(waiting).resolves.toBeUndefined();
  });

  const keyless: [string, VpnProfile][] = [
    ['a plain profile without configuration', plainProfile({ required: true, config: '' })],
    ['a profile of an unknown kind', { kind: 'ipsec', required: true, label: 'IPsec' } as unknown as VpnProfile],
  ];
  it.each(keyless.flatMap(([what, profile]) => [false, true].map((busy) => [what, busy, profile] as const)))(
    "a wait for %s (another server's key read on its way: %s) reads no older refusal: timeout once its request settled",
    async (_, busy, profile) => {
      const env = setup();
      env.service.lease = () => Promise.reject(new ApiError(403, 'vpn_denied', 'Sem VPN.'));
      await expect(env.vpn.ensureVpn(managedProfile())).resolves.toBe(false);
      expect(env.vpn.vpnState().state).toBe('recusada');
      const read = deferred<string>();
      if (busy) {
        env.host.hold('publicKey', read.promise);
        void env.vpn.ensureVpn(RIO);
        await settle();
      }
      const request = env.vpn.ensureVpn(profile);
      const outcome = env.vpn.waitRequiredVpn(profile).catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(1_000);
      read.resolve(HOST_KEY);
      await expect(request).resolves.toBe(false);
      await vi.advanceTimersByTimeAsync(400);
      await expect(outcome).resolves.toMatchObject({ reason: 'timeout' });
      expect(env.vpn.vpnState().state).toBe('nao-suportada');
    },
  );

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
  await vpn.ensureVpn(plainProfile());
  await expect(vpn.retryVpn(null)).resolves.toBe(false);
  expect(vpn.vpnState().state).toBe('no-ar');
  await vpn.ensureVpn(managedProfile());
  await expect(vpn.retryVpn(managedProfile())).resolves.toBe(true);
  expect(native.downAsync).toHaveBeenCalledTimes(2);
  expect(native.prepareAsync).toHaveBeenCalledTimes(3);
});

it('a required profile needs the host and a kind other than openvpn', () => {
  const { vpn } = setup();
  expect(vpn.vpnRequired(plainProfile({ required: true }))).toBe(true);
  expect(vpn.vpnRequired(plainProfile({ required: false }))).toBe(false);
  expect(vpn.vpnRequired({ kind: 'openvpn', required: true, config: 'x' })).toBe(false);
  expect(vpn.vpnRequired(null)).toBe(false);
});

it('profile keys', () => {
  expect(profileKey(null)).toBeNull();
  expect(profileKey({ kind: 'openvpn', required: false })).toBeNull();
  expect(profileKey(plainProfile({ config: 'C' }))).toBe('C');
  expect(profileKey({ kind: 'nuvra', required: false, serverId: 's' })).toBe('nuvra|s|||');
});
