// The VPN manager under random interleavings. The user switches between three managed servers
// (one of them first without this device's key, then reloaded with it, then with a new
// configuration), two plain profiles, two required profiles that no tunnel serves (a plain one
// without configuration, one of an unknown kind) and none, takes the tunnel down, retries and
// waits for a required tunnel, at random moments (a time after the previous action, or while a
// chosen call of the host or the service is on its way); and the elevated helper dies, taking
// its tunnel with it. The calls answer after random delays; some fail, the service refuses some
// leases and registrations or names another node, prompts are refused or left open (some
// accepted late), gates refuse knocks, and some tunnels never see a handshake. Then everything
// answers well for 15 minutes.
//
// Checked while the run goes: no bring-up for a target after a request for another one was
// made; a request overtaken by one for another target resolves false; a request that resolves
// true leaves its tunnel up and the state "no-ar"; the manager's tunnel and "no-ar" agree with
// the host's whenever no tear-down is on its way; nothing is brought up after the service
// refused the target, named another node, or a registration or a refused prompt ended its
// request; a wait resolves only with its tunnel up and rejects only for a reason true of its
// profile. Checked at rest: the newest request's outcome, and every managed tunnel renewed.
//
// One tunnel may be believed that the host no longer has: the one whose helper died, which
// nothing tells the manager of until a request or the monitor notices. It is believed at most
// until the manager's next up or down, or until a consent is withheld (a prompt refused or
// timed out, a late check that says no), which proves that no helper, and so no tunnel, is
// left.
//
// Runs: VPN_PROPERTY_RUNS (default 3000). A failure prints fast-check's seed and path and the
// shrunk plan; replay it with
//   VPN_PROPERTY_SEED=<seed> VPN_PROPERTY_PATH=<path> npx vitest run services/vpnManager.property
import fc from 'fast-check';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { ApiError } from '../core/apiError';
import type { VpnLease, VpnNode, VpnProfile } from '../core/records';
import { FakeNativeVpn, HOST_KEY, type HostTunnel } from './fakeNativeVpn.test-support';
import { CONSENT_WAIT_MS } from './vpnConsent';
import { REQUIRED_WAIT_MS, createVpnManager, profileKey, type ManagedVpnDeps, type VpnManager } from './vpnManager';

const node = (code: string, host: string): VpnNode => ({ code, host, gatePort: 7000 });
const NODES = [node('gru1', '198.18.0.9'), node('gig2', '198.18.10.10'), node('cgh3', '198.18.20.20')];
/** A node that no profile names: the service's answer when it moved the server elsewhere. */
const MOVED_TO = node('poa4', '198.18.30.30');

const managed = (serverId: string, label: string, at: VpnNode, version: string, publicKey = HOST_KEY): VpnProfile => ({
  kind: 'nuvra',
  required: true,
  label,
  config: `[Interface]\nAddress = 10.7.0.2/32\n# ${version}\n[Peer]\nEndpoint = ${at.host}:51820\n`,
  serverId,
  node: at,
  publicKey,
});
const plain = (name: string, required: boolean): VpnProfile => ({
  kind: 'wireguard',
  required,
  label: name,
  config: `[Interface]\nPrivateKey = ${name}\n`,
});

const SAO_PAULO = managed('srv-1', 'VPN São Paulo', NODES[0]!, 'sp');
const RIO = managed('srv-2', 'VPN Rio', NODES[1]!, 'rio');
/**
 * The third server as the device configuration gives it: first without this device's key;
 * once the key is registered, the next reload carries it, and any later reload a new
 * configuration text (a new profile key for the same tunnel).
 */
const CAMPINAS = [
  managed('srv-3', 'VPN Campinas', NODES[2]!, 'cps', 'b2xkLWtleQ=='),
  managed('srv-3', 'VPN Campinas', NODES[2]!, 'cps-1'),
  managed('srv-3', 'VPN Campinas', NODES[2]!, 'cps-2'),
];
const PLAIN_REQUIRED = plain('WG um', true);
const PLAIN = plain('WG dois', false);
/** Required profiles that no tunnel serves: their requests have no key to join on. */
const EMPTY_PLAIN: VpnProfile = { ...plain('WG vazio', true), config: '' };
const UNKNOWN_KIND = { kind: 'ipsec', required: true, label: 'IPsec' } as unknown as VpnProfile;
const UNSUPPORTED = [EMPTY_PLAIN, UNKNOWN_KIND];
/** Choices of the user: the profiles in the order above, then no profile. */
const CHOICES = 8;
const NO_PROFILE = 7;

type Prompt = 'yes' | 'no' | 'late' | 'never';
type ServiceAnswer = 'ok' | 'fails' | 'denied' | 'moved';

/** How one call of the host or the service answers while the network misbehaves. */
interface Answer {
  delayMs: number;
  fails: boolean;
  /** For an up: whether the node ever answers the handshake. */
  handshake: boolean;
  prompt: Prompt;
  /** For a prompt answered late: when the user accepts it. */
  lateMs: number;
  /** For a lease; a registration reads "moved" as "ok". */
  service: ServiceAnswer;
  gate: 204 | 403 | 503;
}

/** When an action comes: a time after the previous one, or while the n-th call after it is answered. */
type Moment = { afterMs: number } | { duringCall: number; offsetMs: number };

type Action = (
  /** `waited`: a required profile is waited for at once, as the catalog does when it switches. */
  | { kind: 'ensure'; choice: number; waited: boolean }
  /** Back to the profile asked for before the newest one. */
  | { kind: 'back' }
  | { kind: 'retry'; choice: number }
  | { kind: 'down' }
  | { kind: 'wait'; choice: number }
  /**
   * The elevated helper dies, and its tunnel with it: at once when a tunnel is up, else once
   * the next tunnel has been up for `upMs` (the next action waits for that). Then the user may
   * ask for another profile (`then`), as one does when the tunnel in use stops working.
   */
  | { kind: 'lose'; upMs: number; then: number | null }
) & { when: Moment };

interface Plan {
  actions: Action[];
  answers: Answer[];
}

// Times: at once, inside a 15 s handshake wait, just past it (while the failed attempt tears
// down), past a restart's back-off, and past a consent prompt's 120 s.
const moment: fc.Arbitrary<Moment> = fc.oneof(
  fc.record({ duringCall: fc.integer({ min: 1, max: 12 }), offsetMs: fc.integer({ min: 0, max: 2_000 }) }),
  fc.record({
    afterMs: fc.oneof(
      fc.integer({ min: 0, max: 600 }),
      fc.integer({ min: 600, max: 15_000 }),
      fc.integer({ min: 15_000, max: 19_000 }),
      fc.integer({ min: 19_000, max: 70_000 }),
      fc.integer({ min: 110_000, max: 300_000 }),
    ),
  }),
);
/** The profiles that a tunnel serves, or none; now and then one that no tunnel serves. */
const choice = fc.oneof(
  { weight: 3, arbitrary: fc.constantFrom(0, 1, 2, 3, 4, NO_PROFILE) },
  { weight: 1, arbitrary: fc.constantFrom(5, 6) },
);
// retryVpn without a profile does nothing at all, so it is no request; only required
// profiles are waited for.
const profileChoice = fc.integer({ min: 0, max: NO_PROFILE - 1 });
const NEWEST = -1;
/** A required profile, or the newest request's profile. */
const waitChoice = fc.constantFrom(0, 1, 2, 3, 5, 6, NEWEST);
const action: fc.Arbitrary<Action> = fc.oneof(
  {
    weight: 6,
    arbitrary: fc.record({ kind: fc.constant('ensure' as const), choice, waited: fc.boolean(), when: moment }),
  },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('retry' as const), choice: profileChoice, when: moment }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('down' as const), when: moment }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('back' as const), when: moment }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('wait' as const), choice: waitChoice, when: moment }) },
  {
    weight: 3,
    arbitrary: fc.record({
      kind: fc.constant('lose' as const),
      upMs: fc.integer({ min: 0, max: 8_000 }),
      then: fc.option(choice),
      when: moment,
    }),
  },
);
const rarely = <T,>(usual: T, ...others: T[]): fc.Arbitrary<T> =>
  fc.oneof({ weight: 3 * others.length, arbitrary: fc.constant(usual) }, ...others.map((o) => fc.constant(o)));
const LONGEST_ANSWER_MS = 4_000;
const answer: fc.Arbitrary<Answer> = fc.record({
  delayMs: fc.oneof(fc.constant(0), fc.integer({ min: 1, max: 500 }), fc.integer({ min: 500, max: LONGEST_ANSWER_MS })),
  fails: fc.integer({ min: 0, max: 3 }).map((n) => n === 0),
  handshake: fc.integer({ min: 0, max: 2 }).map((n) => n !== 0),
  prompt: rarely<Prompt>('yes', 'no', 'late', 'never'),
  lateMs: fc.integer({ min: 1_000, max: 400_000 }),
  service: rarely<ServiceAnswer>('ok', 'fails', 'denied', 'moved'),
  gate: rarely<204 | 403 | 503>(204, 403, 503),
});
const plan: fc.Arbitrary<Plan> = fc.record({
  actions: fc.array(action, { minLength: 1, maxLength: 6 }),
  answers: fc.array(answer, { minLength: 1, maxLength: 40 }),
});

const CALM_MS = 15 * 60_000;
/** An action waiting for a call that never comes is made after this long. */
const LONGEST_WAIT_MS = 60_000;
const MONITOR_PERIOD_MS = 15_000;
const LEASE_RENEWAL_MS = 240_000;
const CALM: Omit<Answer, 'delayMs'> = {
  fails: false,
  handshake: true,
  prompt: 'yes',
  lateMs: 0,
  service: 'ok',
  gate: 204,
};

/** The profile behind a configuration text, whichever version of it. */
const ALL_PROFILES = [SAO_PAULO, RIO, ...CAMPINAS, PLAIN_REQUIRED, PLAIN];
const profileOfConfig = (config: string): VpnProfile => ALL_PROFILES.find((p) => p.config === config)!;
const sameServer = (a: VpnProfile, b: VpnProfile): boolean =>
  a.kind === 'nuvra' ? b.kind === 'nuvra' && a.serverId === b.serverId : a.config === b.config;

/** Why nothing more may be brought up for the newest target until the user acts again. */
type Halt = 'registration' | 'refused' | 'denied' | 'moved';

/** The states a halted request ends in. */
const HALTED_STATES: Record<Halt, readonly string[]> = {
  registration: ['preparando', 'recusada', 'erro'],
  refused: ['sem-consentimento'],
  denied: ['recusada'],
  moved: ['preparando'],
};

/**
 * The world of one run: the host (as it behaves), the service, the catalog, and the user's
 * requests, with every invariant checked as it runs.
 */
class World {
  readonly host = new FakeNativeVpn();
  readonly vpn: VpnManager;
  private answered = 0;
  private calm = false;
  /** Calls begun, but for the handshake polls. */
  begun = 0;
  onCall: () => void = () => {};
  /** The version of the third server that the device configuration gives now. */
  private campinas = 0;
  private keyHeld = false;
  /** Downs on their way: the host's tunnel is going away. */
  private downs = 0;
  /** The tunnel whose helper died, while the manager may still believe it up. */
  private lost: HostTunnel | null = null;
  /** Once the next tunnel comes up: how long it runs before its helper dies, and what follows. */
  private loseOnUp: { upMs: number; then: () => void } | null = null;

  /** The newest request's profile; `targetEpoch` moves when it is another target. */
  target: VpnProfile | null = null;
  /** The profiles of the requests for a tunnel, in order. */
  private readonly history: VpnProfile[] = [];
  private targetKey: string | null | undefined = undefined;
  private targetEpoch = 0;
  halt: Halt | null = null;
  /** Key registrations begun, and the host's tunnel when the latest began. */
  registrations = 0;
  private tunnelAtRegistration: HostTunnel | null = null;
  /** The states other than "no-ar" that what happened since the newest target was asked for explains. */
  private explained = new Set<string>();
  /** Tunnel identities whose consent was withheld, and servers the service refused, ever. */
  private readonly withheldEver = new Set<string>();
  private readonly deniedServers = new Set<string>();
  /** When each node's gate last accepted a lease token. */
  private readonly knocked = new Map<string, number>();
  /**
   * The first broken invariant. A check fails inside a host or service call, where throwing
   * would only fail that call, so it is kept and thrown by `rethrow`.
   */
  private violation: unknown = null;

  constructor(private readonly answers: readonly Answer[]) {
    const host = this.host;
    host.prepare = () => this.prompt();
    host.up = async () => {
      const a = await this.answer();
      if (a.fails) throw 'wintun: falhou';
      host.handshakes = a.handshake;
    };
    host.down = async () => {
      if (!(await this.answer()).fails) return null;
      // The helper is gone, and its tunnel with it: the next request prompts again.
      host.loseHelper();
      throw 'loopback: conexão recusada';
    };
    host.publicKey = async () => (await this.answer(), HOST_KEY);
    host.reply = (command) => this.hostCall(command === 'status' ? 'loopback: tempo esgotado' : 'rota: falhou');
    const consented = host.native.consentedAsync;
    host.native.consentedAsync = async () => {
      const linked = await consented();
      if (!linked) this.withhold();
      return linked;
    };
    const upAsync = host.native.upAsync;
    host.native.upAsync = async (config, name, isManaged) => {
      this.expectBringUp('up', profileOfConfig(config));
      // The manager forgets the tunnel it held before it asks for another.
      this.lost = null;
      await upAsync(config, name, isManaged);
      const lose = this.loseOnUp;
      this.loseOnUp = null;
      if (lose !== null) {
        setTimeout(() => {
          this.loseHelper();
          lose.then();
        }, lose.upMs);
      }
      return null;
    };
    const downAsync = host.native.downAsync;
    host.native.downAsync = async () => {
      this.lost = null;
      this.downs += 1;
      try {
        return await downAsync();
      } finally {
        this.downs -= 1;
      }
    };
    this.vpn = createVpnManager({ native: host.native, fetch: (url) => this.knock(new URL(url).hostname) });
    this.vpn.setManagedVpnDeps(this.deps());
  }

  /** Runs `expectations`, keeping the first failure. */
  check(expectations: () => void): void {
    try {
      expectations();
    } catch (failure) {
      this.violation ??= failure;
    }
  }

  rethrow(): void {
    if (this.violation !== null) throw this.violation;
  }

  /** The profile of a choice, as the device configuration gives it now. */
  profile(choice: number): VpnProfile | null {
    return [SAO_PAULO, RIO, CAMPINAS[this.campinas]!, PLAIN_REQUIRED, PLAIN, EMPTY_PLAIN, UNKNOWN_KIND, null][choice]!;
  }

  /**
   * The helper dies once a tunnel has been up for `upMs` (the one up now, or the next), then
   * `then` runs; when no tunnel comes up for a long while it runs without a death.
   */
  loseHelperOnceUp(upMs: number, then: () => void): void {
    if (this.host.tunnel) {
      this.loseHelper();
      then();
      return;
    }
    const armed = { upMs, then };
    this.loseOnUp = armed;
    setTimeout(() => {
      if (this.loseOnUp !== armed) return;
      this.loseOnUp = null;
      then();
    }, LONGEST_WAIT_MS);
  }

  /** The elevated helper dies: its tunnel goes with it, and the manager is not told. */
  loseHelper(): void {
    this.lost = this.host.tunnel ?? this.lost;
    this.host.loseHelper();
    // A registration on its way leaves the host's tunnel as the helper's end left it.
    this.tunnelAtRegistration = null;
  }

  /**
   * Whether the manager's tunnel is one the host lost with its helper, which nothing has
   * shown the manager to be gone yet (`profile`: believed for that profile).
   */
  private believesLost(profile?: VpnProfile): boolean {
    const lost = this.lost;
    if (lost === null || this.host.tunnel !== null || !this.vpn.vpnTunnel().live) return false;
    if (this.vpn.vpnState().label !== lost.name) return false;
    return profile === undefined || sameServer(profileOfConfig(lost.config), profile);
  }

  /**
   * The profile of the request `back` requests before the newest (`back` 0: the newest), as
   * the device configuration gives it now.
   */
  asked(back: number): VpnProfile | null {
    const profile = this.history[this.history.length - 1 - back] ?? null;
    return profile?.serverId === CAMPINAS[0]!.serverId ? CAMPINAS[this.campinas]! : profile;
  }

  /** From now on every call answers well, and every node the handshake. */
  settleDown(): void {
    this.calm = true;
    if (this.host.tunnel) this.host.tunnel.handshake = true;
  }

  /**
   * The user asked for `profile`'s tunnel (null: none; `fresh`: a tear-down came first);
   * `joined` when the request joined the user's running one.
   */
  request(profile: VpnProfile | null, fresh: boolean, joined: boolean): void {
    const key = profileKey(profile);
    if (fresh || key === null || key !== this.targetKey) {
      this.targetEpoch += 1;
      this.explained = new Set();
    }
    this.target = profile;
    this.targetKey = key;
    if (profile) this.history.push(profile);
    if (joined) return;
    // A profile without this device's key only ever registers it.
    this.halt = profile?.kind === 'nuvra' && profile.publicKey !== HOST_KEY ? 'registration' : null;
    if (this.halt) this.halting(this.targetEpoch, this.halt);
  }

  /**
   * The manager's tunnel and "no-ar" agree with the host's, unless a tear-down is on its way
   * or the manager still believes a tunnel whose helper died (`atRest`: a plain one only, as
   * the monitor notices a managed one).
   */
  expectAgreement(atRest = false): void {
    if (this.downs > 0) return;
    if (this.believesLost() && (!atRest || !this.lost!.managed)) return;
    const { state, label } = this.vpn.vpnState();
    this.check(() => {
      expect({ live: this.vpn.vpnTunnel().live, label }).toEqual({
        live: this.host.tunnel !== null,
        label: this.host.tunnel?.name ?? null,
      });
      if (state === 'no-ar') expect(this.host.tunnel).not.toBeNull();
    });
  }

  /**
   * A request for a profile without this device's key ends false once it registered the key,
   * and leaves the tunnel that is up alone (a stale session may take it down only after the
   * request ended, in the chain).
   */
  expectRegistrationOutcome(result: boolean | void): void {
    this.check(() => {
      expect(result).toBe(false);
      expect(this.host.tunnel).toBe(this.tunnelAtRegistration);
    });
  }

  /** After a request resolved true: its tunnel is up (or believed so) and the state says so. */
  expectUp(profile: VpnProfile): void {
    this.check(() => {
      expect(this.vpn.vpnState()).toEqual({ state: 'no-ar', label: profile.label, error: null });
      if (!this.believesLost(profile)) expect(this.host.config).toBe(profile.config);
      expect(this.vpn.vpnTunnel().live).toBe(true);
    });
  }

  /** Checks the outcome of a wait for a required profile started at `startedAt`. */
  expectWaitOutcome(profile: VpnProfile, outcome: unknown, startedAt: number, timeoutMs: number): void {
    this.check(() => {
      // No tunnel serves an unsupported profile: its wait ends with a time-out, early or late.
      if (UNSUPPORTED.includes(profile)) {
        expect(outcome).toMatchObject({ reason: 'timeout' });
        return;
      }
      if (outcome === undefined) {
        expect(this.vpn.vpnState().state).toBe('no-ar');
        if (this.believesLost(profile)) return;
        expect(this.host.config).not.toBeNull();
        expect(sameServer(profileOfConfig(this.host.config!), profile)).toBe(true);
        return;
      }
      const reason = (outcome as { reason?: string }).reason;
      if (reason === 'denied') expect(this.deniedServers).toContain(profile.serverId);
      else if (reason === 'consent') expect(this.withheldEver).toContain(identity(profile));
      else expect(Date.now() - startedAt).toBeGreaterThanOrEqual(timeoutMs);
    });
  }

  /** At rest, once the newest request had time to settle and restarts to come up. */
  expectAtRest(newestResult: unknown): void {
    this.expectAgreement(true);
    this.rethrow();
    const target = this.target;
    const { state } = this.vpn.vpnState();
    if (state === 'no-ar' && !(target && this.believesLost(target))) expect(this.host.config).toBe(target?.config);
    if (target === null || UNSUPPORTED.includes(target)) expect(this.host.tunnel).toBeNull();
    if (newestResult === true && target?.kind === 'wireguard') expect(state).toBe('no-ar');
    // After a halt nothing changes the state of the request that halted.
    if (this.halt !== null) expect(HALTED_STATES[this.halt]).toContain(state);
    if (this.halt === 'denied' || this.halt === 'moved') expect(this.host.tunnel).toBeNull();
    // A managed target is retried until it is up, unless something since it was asked for
    // explains why not.
    if (target?.kind === 'nuvra' && state !== 'no-ar') expect([...this.explained]).toContain(state);
    // Every managed tunnel that is up keeps its lease renewed, whichever request it serves: a
    // renewal is due 4 min after the last, seen by the next tick, and takes a status, a lease
    // and a knock, each answered late.
    const tunnel = this.host.tunnel;
    if (tunnel?.managed) {
      const lastKnock = this.knocked.get(profileOfConfig(tunnel.config).node!.host) ?? -Infinity;
      expect(Date.now() - lastKnock).toBeLessThanOrEqual(LEASE_RENEWAL_MS + MONITOR_PERIOD_MS + 3 * LONGEST_ANSWER_MS);
    }
  }

  /** Waits out this call's delay and tells how it answers. */
  private async answer(): Promise<Answer> {
    this.begun += 1;
    this.onCall();
    this.expectAgreement();
    const a = this.answers[this.answered++ % this.answers.length]!;
    if (a.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, a.delayMs));
    // The manager has taken the answer in by the next turn of the clock.
    setTimeout(() => this.expectAgreement(), 0);
    return this.calm ? { ...a, ...CALM } : a;
  }

  private async hostCall(failure: string): Promise<null> {
    if ((await this.answer()).fails) throw failure;
    return null;
  }

  /**
   * Sets `halt` when the answer to a call made for the newest target (no other target asked
   * for since) means nothing more is brought up for it.
   */
  private halting(epoch: number, why: Halt): void {
    if (epoch !== this.targetEpoch) return;
    this.halt = why;
    for (const state of HALTED_STATES[why]) this.explained.add(state);
  }

  private withhold(): void {
    this.explained.add('sem-consentimento');
    if (this.target) this.withheldEver.add(identity(this.target));
  }

  private async prompt(): Promise<boolean> {
    const epoch = this.targetEpoch;
    // The manager gives up on an open prompt after 120 s: no helper, and so no tunnel, by then.
    let open = true;
    setTimeout(() => {
      if (open) this.lost = null;
    }, CONSENT_WAIT_MS);
    const a = await this.answer();
    if (a.prompt === 'yes') {
      open = false;
      return true;
    }
    if (epoch === this.targetEpoch) this.withhold();
    if (a.prompt === 'no') {
      open = false;
      this.lost = null;
      this.halting(epoch, 'refused');
      return false;
    }
    // Left open: the user may accept it later, and the host answers yes once the helper links.
    return new Promise<boolean>((resolve) => {
      if (a.prompt !== 'late') return;
      setTimeout(() => {
        open = false;
        this.host.linkHelper();
        resolve(true);
      }, a.lateMs);
    });
  }

  /** A call toward bringing `profile` up: only for the newest target, and not after a halt. */
  private expectBringUp(what: string, profile: VpnProfile): void {
    const target = this.target;
    this.check(() =>
      expect({ what, for: profile.config, halt: this.halt }).toEqual({
        what,
        for: target && sameServer(target, profile) && (what !== 'up' || target.config === profile.config)
          ? profile.config
          : target?.config,
        halt: null,
      }),
    );
  }

  /**
   * Whether a managed tunnel on `serverId`'s server is up, or believed up after its helper
   * died: its lease and knock are renewals.
   */
  private renewing(serverId: string): boolean {
    const tunnel = this.host.tunnel ?? this.lost;
    return tunnel !== null && profileOfConfig(tunnel.config).serverId === serverId;
  }

  private deps(): ManagedVpnDeps {
    return {
      registerKey: async () => {
        const target = this.target;
        this.check(() => expect(target?.kind === 'nuvra' && target.publicKey !== HOST_KEY).toBe(true));
        this.tunnelAtRegistration = this.host.tunnel;
        this.registrations += 1;
        const a = await this.answer();
        if (a.service === 'denied') {
          if (target?.serverId) this.deniedServers.add(target.serverId);
          throw new ApiError(403, 'vpn_denied', 'Sem VPN neste aparelho.');
        }
        if (a.service === 'fails') throw new ApiError(502, 'http_error', 'Erro no servidor. Tente de novo.');
        this.keyHeld = true;
        return null;
      },
      lease: async (serverId): Promise<VpnLease> => {
        const epoch = this.targetEpoch;
        const renewal = this.renewing(serverId);
        const leased = ALL_PROFILES.find((p) => p.serverId === serverId)!;
        if (!renewal) this.expectBringUp('lease', leased);
        const a = await this.answer();
        if (a.service === 'denied') {
          this.deniedServers.add(serverId);
          if (epoch === this.targetEpoch && this.target && sameServer(this.target, leased)) {
            this.explained.add('recusada');
          }
          // No restart follows a refusal. (A refused renewal ends the session for good too, but
          // quietly when the session serves an older request, and the newest may bring it up.)
          if (!renewal) this.halting(epoch, 'denied');
          throw new ApiError(403, 'vpn_denied', 'Sem VPN neste plano.');
        }
        if (a.service === 'fails') throw new ApiError(502, 'http_error', 'Erro no servidor. Tente de novo.');
        if (a.service === 'moved') {
          if (!renewal) this.halting(epoch, 'moved');
          return { node: MOVED_TO, token: `lease-${serverId}` };
        }
        return { node: leased.node!, token: `lease-${serverId}` };
      },
      reloadConfig: async () => {
        await this.answer();
        if (this.keyHeld) this.campinas = Math.min(this.campinas + 1, CAMPINAS.length - 1);
        return null;
      },
    };
  }

  private async knock(gateHost: string): Promise<Response> {
    const at = ALL_PROFILES.find((p) => p.node?.host === gateHost);
    // No profile is on the node a lease moved its server to.
    this.check(() => expect(gateHost).not.toBe(MOVED_TO.host));
    if (at && !this.renewing(at.serverId!)) this.expectBringUp('knock', at);
    const a = await this.answer();
    if (a.gate === 204) this.knocked.set(gateHost, Date.now());
    return new Response(null, { status: a.gate });
  }
}

function identity(profile: VpnProfile): string {
  return profile.kind === 'nuvra' ? `nuvra|${profile.serverId}` : profile.config!;
}

/** Makes the actions one after the other, each at its moment. */
function act(world: World, actions: readonly Action[]) {
  const { vpn } = world;
  let pending = 0;
  let requests = 0;
  let newestResult: unknown;
  let next = 0;
  /** Requests not yet settled, each with whether a request for another target overtook it. */
  const open = new Set<{ key: string | null; overtaken: boolean }>();
  const track = <T,>(promise: Promise<T>, settled: (value: T) => void): void => {
    pending += 1;
    void promise.then((value) => {
      pending -= 1;
      settled(value);
    });
  };
  /** Every promise a request returned: a request that returns one of them joined. */
  const returned = new Set<Promise<unknown>>();
  /** A request; `fresh` when a tear-down comes first (downVpn, retryVpn). */
  const ask = (profile: VpnProfile | null, fresh: boolean, make: () => Promise<boolean | void>): void => {
    const key = profileKey(profile);
    for (const older of open) if (fresh || key === null || older.key !== key) older.overtaken = true;
    const promise = make();
    const registrationsBefore = world.registrations;
    world.request(profile, fresh, returned.has(promise));
    returned.add(promise);
    const request = { key, overtaken: false };
    open.add(request);
    const id = ++requests;
    track(promise, (result) => {
      open.delete(request);
      if (id === requests) newestResult = result;
      world.check(() => {
        if (request.overtaken) expect(result).not.toBe(true);
      });
      if (result === true) world.expectUp(profile!);
      // Only the newest request registers: one not overtaken that registered did so itself.
      if (world.registrations > registrationsBefore && !request.overtaken) world.expectRegistrationOutcome(result);
    });
  };
  const wait = (profile: VpnProfile | null): void => {
    // A profile that is not required is not waited for.
    if (!profile?.required) return;
    const startedAt = Date.now();
    track(
      vpn.waitRequiredVpn(profile).then(
        () => undefined,
        (failure: unknown) => failure,
      ),
      (outcome) => world.expectWaitOutcome(profile, outcome, startedAt, REQUIRED_WAIT_MS),
    );
  };
  const make = (a: Exclude<Action, { kind: 'lose' }>): void => {
    if (a.kind === 'wait') {
      wait(a.choice === NEWEST ? world.asked(0) : world.profile(a.choice));
      return;
    }
    if (a.kind === 'down') {
      ask(null, true, () => vpn.downVpn());
      return;
    }
    const profile = a.kind === 'back' ? world.asked(1) : world.profile(a.choice);
    if (a.kind === 'retry') ask(profile, true, () => vpn.retryVpn(profile));
    else ask(profile, false, () => vpn.ensureVpn(profile));
    if (a.kind === 'ensure' && a.waited) wait(profile);
  };
  const arm = (): void => {
    const a = actions[next];
    if (!a) return;
    let made = false;
    const fire = (): void => {
      if (made) return;
      made = true;
      world.onCall = () => {};
      next += 1;
      if (a.kind === 'lose') {
        world.loseHelperOnceUp(a.upMs, () => {
          if (a.then !== null) make({ kind: 'ensure', choice: a.then, waited: false, when: a.when });
          arm();
        });
        return;
      }
      make(a);
      arm();
    };
    if ('afterMs' in a.when) {
      setTimeout(fire, a.when.afterMs);
      return;
    }
    const { duringCall, offsetMs } = a.when;
    const at = world.begun + duringCall;
    world.onCall = () => {
      if (world.begun === at) setTimeout(fire, offsetMs);
    };
    setTimeout(fire, LONGEST_WAIT_MS);
  };
  arm();
  return {
    done: () => next === actions.length,
    pending: () => pending,
    newestResult: () => newestResult,
  };
}

async function run({ actions, answers }: Plan): Promise<void> {
  const world = new World(answers);
  const user = act(world, actions);
  while (!user.done()) {
    await vi.advanceTimersByTimeAsync(1_000);
    world.rethrow();
  }
  world.settleDown();
  await vi.advanceTimersByTimeAsync(CALM_MS);
  world.rethrow();
  // Every request and every wait settled.
  expect(user.pending()).toBe(0);
  world.expectAtRest(user.newestResult());
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const runs = Number(process.env.VPN_PROPERTY_RUNS ?? 3000);
const seed = process.env.VPN_PROPERTY_SEED;
const path = process.env.VPN_PROPERTY_PATH;

it(`settles on the newest request, its state true of the host at every moment (${runs} runs)`, async () => {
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
