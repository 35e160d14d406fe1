// The VPN manager under random interleavings: the user switches between two managed servers,
// two plain profiles and none, takes the tunnel down and retries, at random moments (a time
// after the previous action, or while a chosen call of the host or the service is on its way),
// while those calls answer after random delays, some fail and some tunnels never see a
// handshake. Then everything answers well for 15 minutes, and the manager must have settled
// on the newest request.
//
// Runs: VPN_PROPERTY_RUNS (default 1000). A failure prints fast-check's seed and path and the
// shrunk plan; replay it with
//   VPN_PROPERTY_SEED=<seed> VPN_PROPERTY_PATH=<path> npx vitest run services/vpnManager.property
import fc from 'fast-check';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { ApiError } from '../core/apiError';
import type { VpnLease, VpnNode, VpnProfile } from '../core/records';
import type { NativeVpn } from './nativeVpn';
import { createVpnManager, type ManagedVpnDeps, type VpnManager } from './vpnManager';

const HOST_KEY = 'aG9zdC1rZXk=';

const managed = (serverId: string, label: string, node: VpnNode): VpnProfile => ({
  kind: 'nuvra',
  required: true,
  label,
  config: `[Interface]\nAddress = 10.7.0.2/32\n[Peer]\nEndpoint = ${node.host}:51820\n`,
  serverId,
  node,
  publicKey: HOST_KEY,
});
const plain = (name: string): VpnProfile => ({
  kind: 'wireguard',
  required: false,
  label: name,
  config: `[Interface]\nPrivateKey = ${name}\n`,
});

const PROFILES: readonly (VpnProfile | null)[] = [
  managed('srv-1', 'VPN São Paulo', { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }),
  managed('srv-2', 'VPN Rio', { code: 'gig2', host: '198.18.10.10', gatePort: 7000 }),
  plain('WG um'),
  plain('WG dois'),
  null,
];

/** When an action comes: a time after the previous one, or while the n-th call after it is answered. */
type Moment = { afterMs: number } | { duringCall: number; offsetMs: number };

type Action = (
  | { kind: 'ensure'; profile: number }
  | { kind: 'retry'; profile: number }
  | { kind: 'down' }
) & { when: Moment };

/** How one call of the host or the service answers while the network misbehaves. */
interface Answer {
  delayMs: number;
  fails: boolean;
  /** For an up: whether the node ever answers the handshake. */
  handshake: boolean;
}

interface Plan {
  actions: Action[];
  answers: Answer[];
}

// Times: at once, inside a 15 s handshake wait, just past it (while the failed attempt tears
// down), and past a restart's back-off.
const moment: fc.Arbitrary<Moment> = fc.oneof(
  fc.record({ duringCall: fc.integer({ min: 1, max: 12 }), offsetMs: fc.integer({ min: 0, max: 2_000 }) }),
  fc.record({
    afterMs: fc.oneof(
      fc.integer({ min: 0, max: 600 }),
      fc.integer({ min: 600, max: 15_000 }),
      fc.integer({ min: 15_000, max: 19_000 }),
      fc.integer({ min: 19_000, max: 70_000 }),
    ),
  }),
);
const profileIndex = fc.integer({ min: 0, max: PROFILES.length - 1 });
// retryVpn without a profile does nothing at all, so it is no request.
const retryIndex = fc.integer({ min: 0, max: PROFILES.length - 2 });
const action: fc.Arbitrary<Action> = fc.oneof(
  { weight: 6, arbitrary: fc.record({ kind: fc.constant('ensure' as const), profile: profileIndex, when: moment }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('retry' as const), profile: retryIndex, when: moment }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('down' as const), when: moment }) },
);
const answer: fc.Arbitrary<Answer> = fc.record({
  delayMs: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 500 }), fc.integer({ min: 500, max: 4_000 })),
  fails: fc.integer({ min: 0, max: 2 }).map((n) => n === 0),
  handshake: fc.integer({ min: 0, max: 2 }).map((n) => n !== 0),
});
const plan: fc.Arbitrary<Plan> = fc.record({
  actions: fc.array(action, { minLength: 1, maxLength: 4 }),
  answers: fc.array(answer, { minLength: 1, maxLength: 40 }),
});

const CALM_MS = 15 * 60_000;
/** An action waiting for a call that never comes is made after this long. */
const LONGEST_WAIT_MS = 60_000;
const MONITOR_PERIOD_MS = 15_000;
const LEASE_RENEWAL_MS = 240_000;

/** A call towards a target: an up (its configuration), a lease (server id), a knock (gate host). */
interface Call {
  what: 'up' | 'lease' | 'knock' | 'register';
  target: string;
}

/**
 * The host and the service as they behave: an up takes the running tunnel down first and a
 * failed one ends with none; a failed down leaves none either (the helper is gone); the
 * helper is linked, so prepare and the late-consent check answer true.
 */
function world(answers: readonly Answer[]) {
  let answered = 0;
  let calm = false;
  const w = {
    tunnel: null as { config: string; handshake: boolean } | null,
    /** The calls towards a target, in order. */
    calls: [] as Call[],
    /** Every call but the handshake polls, counted as it begins. */
    begun: 0,
    onCall: (): void => {},
    /** When the gate of each node last accepted a lease token. */
    knocked: new Map<string, number>(),
    settleDown: () => {
      calm = true;
    },
  };
  /** Waits out this call's delay and tells how it answers. */
  const answerCall = async (): Promise<Answer> => {
    w.begun += 1;
    w.onCall();
    const a = answers[answered++ % answers.length]!;
    if (a.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, a.delayMs));
    return calm ? { ...a, fails: false, handshake: true } : a;
  };
  const record = (what: Call['what'], target: string) => w.calls.push({ what, target });

  const native: NativeVpn = {
    available: true,
    prepareAsync: async () => (await answerCall(), true),
    consentedAsync: async () => (await answerCall(), true),
    upAsync: async (config) => {
      record('up', config);
      w.tunnel = null;
      const a = await answerCall();
      if (a.fails) throw 'wintun: falhou';
      w.tunnel = { config, handshake: a.handshake };
      return null;
    },
    downAsync: async () => {
      const a = await answerCall();
      w.tunnel = null;
      if (a.fails) throw 'loopback: conexão recusada';
      return null;
    },
    statusAsync: async () => {
      const a = await answerCall();
      if (a.fails) throw 'loopback: tempo esgotado';
      return w.tunnel ? 'up' : 'down';
    },
    wgPublicKeyAsync: async () => (await answerCall(), HOST_KEY),
    handshakeAgeAsync: async () => (w.tunnel && (w.tunnel.handshake || calm) ? 3 : -1),
    unpinEndpointAsync: async () => {
      const a = await answerCall();
      if (a.fails) throw 'rota: falhou';
      return null;
    },
  };
  const deps: ManagedVpnDeps = {
    registerKey: async (key) => record('register', key),
    lease: async (serverId): Promise<VpnLease> => {
      record('lease', serverId);
      const a = await answerCall();
      if (a.fails) throw new ApiError(502, 'http_error', 'Erro no servidor. Tente de novo.');
      const node = PROFILES.find((p) => p?.serverId === serverId)!.node!;
      return { node, token: `lease-${serverId}` };
    },
    reloadConfig: async () => undefined,
  };
  const fetch = async (url: string): Promise<Response> => {
    const host = new URL(url).hostname;
    record('knock', host);
    const a = await answerCall();
    if (a.fails) return new Response(null, { status: 503 });
    w.knocked.set(host, Date.now());
    return new Response(null, { status: 204 });
  };
  return { w, native, deps, fetch };
}

/** What a request asks for: a profile's tunnel, or none. */
const targetOf = (a: Action): VpnProfile | null => (a.kind === 'down' ? null : PROFILES[a.profile]!);

/** Each request's outcome, and how many calls towards a target had been made when it settled. */
interface Outcome {
  settled: boolean;
  result?: unknown;
  callsBefore?: number;
}

/** Makes the actions one after the other, each at its moment; resolves once the last is made. */
function act(vpn: VpnManager, w: ReturnType<typeof world>['w'], actions: readonly Action[]) {
  const outcomes: Outcome[] = [];
  const track = (promise: Promise<unknown>) => {
    const outcome: Outcome = { settled: false };
    outcomes.push(outcome);
    void promise.then((result) => Object.assign(outcome, { settled: true, result, callsBefore: w.calls.length }));
  };
  let next = 0;
  const arm = (): void => {
    const a = actions[next];
    if (!a) return;
    let made = false;
    const make = (): void => {
      if (made) return;
      made = true;
      w.onCall = () => {};
      next += 1;
      if (a.kind === 'down') track(vpn.downVpn());
      else if (a.kind === 'retry') track(vpn.retryVpn(PROFILES[a.profile]));
      else track(vpn.ensureVpn(PROFILES[a.profile]));
      arm();
    };
    if ('afterMs' in a.when) {
      setTimeout(make, a.when.afterMs);
      return;
    }
    const { duringCall, offsetMs } = a.when;
    const at = w.begun + duringCall;
    w.onCall = () => {
      if (w.begun === at) setTimeout(make, offsetMs);
    };
    setTimeout(make, LONGEST_WAIT_MS);
  };
  arm();
  return { outcomes, done: () => next === actions.length };
}

async function run({ actions, answers }: Plan): Promise<void> {
  const { w, native, deps, fetch } = world(answers);
  const vpn = createVpnManager({ native, fetch });
  vpn.setManagedVpnDeps(deps);
  const user = act(vpn, w, actions);
  while (!user.done()) await vi.advanceTimersByTimeAsync(1_000);
  w.settleDown();
  await vi.advanceTimersByTimeAsync(CALM_MS);

  // Every request settled.
  const { outcomes } = user;
  expect(outcomes.filter((o) => !o.settled)).toEqual([]);
  const newest = outcomes[outcomes.length - 1]!;
  const target = targetOf(actions[actions.length - 1]!);
  const snapshot = vpn.vpnState();

  // The host's tunnel is the newest request's target: a managed one is retried until it is
  // up, a plain one stays down when its request failed.
  const wantUp = target !== null && (target.kind === 'nuvra' || newest.result === true);
  expect(w.tunnel?.config ?? null).toBe(wantUp ? target!.config : null);
  expect(vpn.vpnTunnel().live).toBe(w.tunnel !== null);
  if (wantUp) expect(snapshot).toEqual({ state: 'no-ar', label: target!.label, error: null });
  else expect(snapshot.state).not.toBe('no-ar');

  // Once the newest request settled, nothing was done towards another target.
  const forTarget = (c: Call): boolean =>
    (c.what === 'up' && c.target === target?.config) ||
    (c.what === 'lease' && target?.kind === 'nuvra' && c.target === target.serverId) ||
    (c.what === 'knock' && target?.kind === 'nuvra' && c.target === target.node!.host);
  expect(w.calls.slice(newest.callsBefore).filter((c) => !forTarget(c))).toEqual([]);

  // A managed tunnel at rest keeps its lease renewed.
  if (target?.kind === 'nuvra') {
    const lastKnock = w.knocked.get(target.node!.host) ?? -Infinity;
    expect(Date.now() - lastKnock).toBeLessThanOrEqual(LEASE_RENEWAL_MS + MONITOR_PERIOD_MS);
  }
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const runs = Number(process.env.VPN_PROPERTY_RUNS ?? 1000);
const seed = process.env.VPN_PROPERTY_SEED;
const path = process.env.VPN_PROPERTY_PATH;

it(`settles on the newest request under random interleavings (${runs} runs)`, async () => {
  await fc.assert(
    fc.asyncProperty(plan, async (p) => {
      // The manager of the run before leaves its monitor's timer behind.
      vi.clearAllTimers();
      await run(p);
    }),
    {
      numRuns: runs,
      ...(seed !== undefined && { seed: Number(seed) }),
      ...(path !== undefined && { path, endOnFailure: true }),
    },
  );
}, 600_000);
