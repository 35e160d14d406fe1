// The interface's VPN service: brings the WireGuard tunnel of the server in use up and down
// through the host's VPN commands, for plain profiles (complete configuration text) and for
// profiles managed by the service (key registration, lease, gate knock, handshake wait,
// monitoring and lease renewal). It runs on the page's one script thread:
//
//  - every tunnel operation is appended to one promise chain, so no two ever overlap;
//  - the generation counter is raised by every request, every downVpn and every restart,
//    so a restart that waited out its back-off gives way to anything newer;
//  - the epoch is raised by every tunnel up and tear-down, so a public-address read that
//    overlapped a tunnel change can tell and drop its answer;
//  - the elevation consent is raced against 120 s; a consent that comes later is noticed
//    by a thinning poll, and the attempt resumes without a second prompt.
import { isVpnDenied } from '../core/apiError';
import { BackoffPoll } from '../core/backoffPoll';
import type { FetchFn } from '../core/nuvraApi';
import type { VpnLease, VpnNode, VpnProfile } from '../core/records';
import { sleep } from '../core/sleep';
import { loadNative, type NativeVpn } from './nativeVpn';

export type VpnManagerState =
  | 'desligada'
  | 'preparando'
  | 'no-ar'
  | 'erro'
  | 'recusada'
  | 'sem-consentimento'
  | 'nao-suportada'
  | 'sem-modulo'
  | 'sem-perfil';

export interface VpnStateSnapshot {
  state: VpnManagerState;
  label: string | null;
  error: string | null;
}

/** The service calls of managed profiles, installed by the VPN gate. */
export interface ManagedVpnDeps {
  registerKey(publicKey: string): Promise<unknown>;
  lease(serverId: string): Promise<VpnLease>;
  reloadConfig(): Promise<unknown>;
}

export const CONSENT_WAIT_MS = 120_000;
export const REQUIRED_WAIT_MS = 90_000;
export const REQUIRED_WAIT_POLL_MS = 400;
export const HANDSHAKE_WAIT_MS = 15_000;
export const HANDSHAKE_POLL_MS = 500;
export const KEY_REGISTRATION_HOLD_OFF_MS = 60_000;
export const MONITOR_PERIOD_MS = 15_000;
export const MAX_HEALTHY_HANDSHAKE_AGE_S = 150;
export const NO_HANDSHAKE_GRACE_MS = 35_000;
export const LEASE_VALIDITY_MS = 600_000;
export const LEASE_RENEWAL_MS = 240_000;
export const RENEWAL_RETRY_MS = 30_000;
export const LEASE_EXPIRY_MARGIN_MS = 60_000;
export const RESTART_BACKOFF_MS: readonly number[] = [2_000, 5_000, 15_000, 30_000, 60_000];
export const KNOCK_TIMEOUT_MS = 8_000;

export const NO_SERVER_DATA_TEXT = 'VPN NUVRA sem os dados do servidor';
export const KEY_VAULT_PREFIX = 'cofre da VPN: ';
export const NO_HANDSHAKE_TEXT = 'o nó não respondeu ao handshake';
export const BAD_NODE_TEXT = 'nó da VPN inválido';
export const GATE_STATUS_PREFIX = 'o porteiro do nó respondeu ';
export const TUNNEL_DOWN_TEXT = 'o túnel caiu';
export const NODE_SILENT_TEXT = 'o nó parou de responder';
export const LEASE_NOT_RENEWED_TEXT = 'a licença não renovou';

const PLAIN_LABEL = 'nuvra';
const MANAGED_LABEL = 'VPN NUVRA';
const DOTTED_IPV4 = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

export type VpnWaitReason = 'denied' | 'consent' | 'timeout';

const WAIT_TEXTS: Record<VpnWaitReason, string> = {
  denied: 'A API negou a VPN deste servidor.',
  consent: 'A VPN não foi autorizada no aparelho.',
  timeout: 'A VPN do servidor não conectou.',
};

export class VpnWaitError extends Error {
  readonly reason: VpnWaitReason;

  constructor(reason: VpnWaitReason) {
    super(WAIT_TEXTS[reason]);
    this.reason = reason;
  }
}

/** The string form the manager keeps of a failure: "Type: message" for errors, texts as given. */
function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null) {
    const { name, message } = failure as { name?: unknown; message?: unknown };
    if (typeof message === 'string') return `${typeof name === 'string' ? name : 'Error'}: ${message}`;
  }
  return String(failure);
}

function part(value: string | null | undefined): string {
  return value ?? '';
}

/** Identifies a request; equal keys join one running request. */
export function profileKey(profile: VpnProfile | null | undefined): string | null {
  if (!profile) return null;
  if (profile.kind === 'wireguard') return part(profile.config);
  if (profile.kind === 'nuvra') {
    return `nuvra|${part(profile.serverId)}|${part(profile.node?.code)}|${part(profile.publicKey)}|${part(profile.config)}`;
  }
  return null;
}

/** Identifies the tunnel of a profile: a new key or configuration for the same node is the same tunnel. */
export function tunnelIdentity(profile: VpnProfile): string {
  if (profile.kind === 'nuvra') {
    return `nuvra|${part(profile.serverId)}|${part(profile.node?.code)}|`;
  }
  return `wg|${part(profile.config)}`;
}

interface ManagedSession {
  profile: VpnProfile;
  leaseExpiry: number;
  upAt: number;
  nextRenewal: number;
}

interface RunningRequest {
  key: string;
  promise: Promise<boolean>;
}

const ignore = (): void => {};

/** Seconds since the last handshake; -1 for none, or when the host fails to answer. */
const handshakeAge = (vpn: NativeVpn): Promise<number> => vpn.handshakeAgeAsync().catch(() => -1);

export interface VpnManager {
  vpnSupported(): boolean;
  vpnState(): VpnStateSnapshot;
  vpnTunnel(): { live: boolean; epoch: number };
  vpnRequired(profile: VpnProfile | null | undefined): boolean;
  ensureVpn(profile: VpnProfile | null | undefined): Promise<boolean>;
  retryVpn(profile: VpnProfile | null | undefined): Promise<boolean>;
  downVpn(): Promise<void>;
  forgetLateConsent(): void;
  setManagedVpnDeps(deps: ManagedVpnDeps | null): void;
  waitRequiredVpn(profile: VpnProfile | null | undefined, timeoutMs?: number): Promise<void>;
  knock(node: VpnNode, token: string): Promise<void>;
}

export interface VpnManagerOptions {
  native: NativeVpn | null;
  /** The page's fetch, read at call time (inside the host it is the fetch bridge). */
  fetch?: FetchFn;
}

export function createVpnManager({ native, fetch: fetchFn }: VpnManagerOptions): VpnManager {
  const pageFetch: FetchFn = fetchFn ?? ((input, init) => globalThis.fetch(input, init));

  let state: VpnManagerState = 'desligada';
  let error: string | null = null;
  let tunnelKey: string | null = null;
  let tunnelLabel: string | null = null;
  let epoch = 0;
  let wanted: string | null = null;
  let consentPrompt = false;
  let consentTimedOut = false;
  let lateProfile: VpnProfile | null = null;
  let running: RunningRequest | null = null;
  let chain: Promise<unknown> = Promise.resolve();
  let session: ManagedSession | null = null;
  let monitorTimer: ReturnType<typeof setInterval> | null = null;
  let monitorBusy = false;
  let backoffIndex = 0;
  let generation = 0;
  let lastRegistration: { key: string; at: number } | null = null;
  let deps: ManagedVpnDeps | null = null;

  const latePoll = new BackoffPoll(
    async () => (native ? native.consentedAsync() : false),
    () => {
      const profile = lateProfile;
      if (
        profile &&
        state === 'sem-consentimento' &&
        running === null &&
        wanted === tunnelIdentity(profile)
      ) {
        backoffIndex = 0;
        void request(profile, true);
      }
    },
  );

  const vpnSupported = (): boolean => native !== null;

  const vpnRequired = (profile: VpnProfile | null | undefined): boolean =>
    !!profile && profile.required === true && profile.kind !== 'openvpn' && vpnSupported();

  const countsUp = (profile: VpnProfile): boolean => {
    if (state !== 'no-ar' || tunnelKey === null) return false;
    if (profile.kind === 'nuvra') return tunnelKey.startsWith(tunnelIdentity(profile));
    return tunnelKey === profile.config;
  };

  /** Appends `step` to the chain; the chain itself never rejects. */
  const enqueue = <T>(step: () => Promise<T>): Promise<T> => {
    const done = chain.then(step);
    chain = done.then(ignore, ignore);
    return done;
  };

  /** Stops the monitor and forgets the lease: nothing renews, knocks or restarts it any more. */
  const endManagedSession = (): void => {
    if (monitorTimer !== null) clearInterval(monitorTimer);
    monitorTimer = null;
    session = null;
  };

  const tearDown = async (): Promise<void> => {
    endManagedSession();
    if (native && tunnelKey !== null) {
      tunnelKey = null;
      tunnelLabel = null;
      state = 'desligada';
      epoch += 1;
      try {
        await native.downAsync();
      } catch {
        // The helper may already be gone; the tunnel is down for us either way.
      }
    }
  };

  const consent = async (vpn: NativeVpn, late: boolean): Promise<boolean> => {
    consentTimedOut = false;
    if (late) {
      try {
        return await vpn.consentedAsync();
      } catch {
        return false;
      }
    }
    consentPrompt = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => {
        consentTimedOut = true;
        resolve(false);
      }, CONSENT_WAIT_MS);
    });
    try {
      return await Promise.race([vpn.prepareAsync(), timeout]);
    } finally {
      clearTimeout(timer);
      consentPrompt = false;
    }
  };

  const consentFailure = (profile: VpnProfile): void => {
    state = 'sem-consentimento';
    if (consentTimedOut) {
      lateProfile = profile;
      latePoll.start();
    } else {
      lateProfile = null;
    }
  };

  const handshakeWait = async (vpn: NativeVpn, key: string): Promise<boolean> => {
    const deadline = Date.now() + HANDSHAKE_WAIT_MS;
    for (;;) {
      if ((await handshakeAge(vpn)) >= 0) return true;
      if (Date.now() >= deadline || running === null || running.key !== key) return false;
      await sleep(HANDSHAKE_POLL_MS);
    }
  };

  const knock = async (node: VpnNode, token: string): Promise<void> => {
    if (
      typeof node?.host !== 'string' ||
      !DOTTED_IPV4.test(node.host) ||
      !Number.isInteger(node.gatePort)
    ) {
      throw new Error(BAD_NODE_TEXT);
    }
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), KNOCK_TIMEOUT_MS);
    try {
      const response = await pageFetch(`http://${node.host}:${node.gatePort}/v1/lease`, {
        method: 'POST',
        headers: { 'Content-Type': 'text/plain' },
        body: token,
        signal: controller.signal,
      });
      if (response.status !== 204) throw new Error(GATE_STATUS_PREFIX + String(response.status));
    } finally {
      clearTimeout(timer);
    }
  };

  const restart = (profile: VpnProfile, reason: string): void => {
    generation += 1;
    const kept = generation;
    const delay =
      RESTART_BACKOFF_MS[Math.min(backoffIndex, RESTART_BACKOFF_MS.length - 1)] ?? 60_000;
    backoffIndex += 1;
    running = null;
    enqueue(async () => {
      await tearDown();
      state = 'erro';
      error = reason;
    })
      .then(() => sleep(delay))
      .then(() => {
        if (generation === kept) void request(profile, true);
      }, ignore);
  };

  const monitorTick = async (vpn: NativeVpn, current: ManagedSession): Promise<void> => {
    // A host that fails to answer reads as a tunnel down and no handshake.
    const status = await vpn.statusAsync().catch(() => 'down');
    const age = await handshakeAge(vpn);
    if (session !== current) return;
    const tick = Date.now();
    if (age >= 0 && age <= MAX_HEALTHY_HANDSHAKE_AGE_S) backoffIndex = 0;
    if (status !== 'up') {
      restart(current.profile, TUNNEL_DOWN_TEXT);
      return;
    }
    if ((age < 0 && tick - current.upAt > NO_HANDSHAKE_GRACE_MS) || age > MAX_HEALTHY_HANDSHAKE_AGE_S) {
      restart(current.profile, NODE_SILENT_TEXT);
      return;
    }
    const calls = deps;
    const serverId = current.profile.serverId;
    if (tick < current.nextRenewal || !calls || !serverId) return;
    try {
      const lease = await calls.lease(serverId);
      if (session !== current) return;
      if (lease.node.code !== current.profile.node?.code) {
        await calls.reloadConfig();
        return;
      }
      await knock(lease.node, lease.token);
      if (session === current) {
        current.leaseExpiry = tick + LEASE_VALIDITY_MS;
        current.nextRenewal = tick + LEASE_RENEWAL_MS;
      }
    } catch (failure) {
      if (session !== current) return;
      if (isVpnDenied(failure)) {
        await downVpn();
        state = 'recusada';
        error = errorText(failure);
        return;
      }
      current.nextRenewal = tick + RENEWAL_RETRY_MS;
      if (tick > current.leaseExpiry - LEASE_EXPIRY_MARGIN_MS) {
        restart(current.profile, LEASE_NOT_RENEWED_TEXT);
      }
    }
  };

  const startMonitor = (vpn: NativeVpn): void => {
    if (monitorTimer !== null) return;
    monitorTimer = setInterval(() => {
      const current = session;
      if (monitorBusy || !current) return;
      monitorBusy = true;
      monitorTick(vpn, current)
        .catch(ignore)
        .finally(() => {
          monitorBusy = false;
        });
    }, MONITOR_PERIOD_MS);
  };

  const managedPath = async (vpn: NativeVpn, profile: VpnProfile, late: boolean): Promise<boolean> => {
    const label = profile.label || MANAGED_LABEL;
    const calls = deps;
    const serverId = profile.serverId;
    const node = profile.node;
    if (!calls || !serverId || !node) {
      state = 'erro';
      error = NO_SERVER_DATA_TEXT;
      await tearDown();
      return false;
    }
    let hostKey: string;
    try {
      hostKey = await vpn.wgPublicKeyAsync();
    } catch (failure) {
      state = 'erro';
      error = KEY_VAULT_PREFIX + errorText(failure);
      await tearDown();
      return false;
    }
    if (!profile.config || profile.publicKey !== hostKey) {
      // The service does not hold this device's key yet: register it and let the reloaded
      // configuration bring the next request through the gate.
      state = 'preparando';
      const last = lastRegistration;
      if (last && last.key === hostKey && Date.now() - last.at < KEY_REGISTRATION_HOLD_OFF_MS) {
        return false;
      }
      try {
        await calls.registerKey(hostKey);
        lastRegistration = { key: hostKey, at: Date.now() };
        await calls.reloadConfig();
      } catch (failure) {
        state = isVpnDenied(failure) ? 'recusada' : 'erro';
        error = errorText(failure);
      }
      return false;
    }
    const key = profileKey(profile) as string;
    if (tunnelKey === key && session !== null) return true;
    if (tunnelKey === null) state = 'desligada';
    try {
      if (!(await consent(vpn, late))) {
        consentFailure(profile);
        return false;
      }
      await tearDown();
      const lease = await calls.lease(serverId);
      if (lease.node.code !== node.code) {
        state = 'preparando';
        await calls.reloadConfig();
        return false;
      }
      try {
        await vpn.unpinEndpointAsync(lease.node.host);
      } catch {
        // Only a leftover route of an earlier tunnel is at stake.
      }
      await knock(lease.node, lease.token);
      epoch += 1;
      await vpn.upAsync(profile.config, label, true);
      tunnelKey = key;
      tunnelLabel = label;
      if (!(await handshakeWait(vpn, key))) {
        if (running === null || running.key !== key) {
          await tearDown();
          return false;
        }
        throw new Error(NO_HANDSHAKE_TEXT);
      }
      state = 'no-ar';
      error = null;
      const now = Date.now();
      session = {
        profile,
        leaseExpiry: now + LEASE_VALIDITY_MS,
        upAt: now,
        nextRenewal: now + LEASE_RENEWAL_MS,
      };
      startMonitor(vpn);
      return true;
    } catch (failure) {
      await tearDown();
      const denied = isVpnDenied(failure);
      state = denied ? 'recusada' : 'erro';
      error = errorText(failure);
      if (!denied) restart(profile, error);
      return false;
    }
  };

  const plainPath = async (vpn: NativeVpn, profile: VpnProfile, config: string, late: boolean): Promise<boolean> => {
    if (tunnelKey === config) return true;
    if (tunnelKey === null) state = 'desligada';
    try {
      if (!(await consent(vpn, late))) {
        consentFailure(profile);
        return false;
      }
      epoch += 1;
      const label = profile.label || PLAIN_LABEL;
      await vpn.upAsync(config, label, false);
      tunnelKey = config;
      tunnelLabel = label;
      await handshakeWait(vpn, config);
      state = 'no-ar';
      error = null;
      return true;
    } catch (failure) {
      tunnelKey = null;
      tunnelLabel = null;
      state = 'erro';
      error = errorText(failure);
      return false;
    }
  };

  const operation = async (profile: VpnProfile | null, late: boolean): Promise<boolean> => {
    wanted = profile ? tunnelIdentity(profile) : null;
    latePoll.stop();
    if (!native) {
      state = 'sem-modulo';
      return false;
    }
    if (!profile) {
      state = 'sem-perfil';
      await tearDown();
      return false;
    }
    if (profile.kind === 'nuvra') return managedPath(native, profile, late);
    // A managed session set up by an operation that ran before this one ends here too.
    endManagedSession();
    if (profile.kind !== 'wireguard' || !profile.config) {
      state = 'nao-suportada';
      await tearDown();
      return false;
    }
    return plainPath(native, profile, profile.config, late);
  };

  const guarded = async (profile: VpnProfile | null, late: boolean): Promise<boolean> => {
    try {
      return await operation(profile, late);
    } catch (failure) {
      // Every expected failure is handled on its path; this keeps a stray one from
      // leaving the caller with a rejection.
      state = 'erro';
      error = errorText(failure);
      return false;
    }
  };

  function request(profile: VpnProfile | null, late: boolean): Promise<boolean> {
    generation += 1;
    // Anything but a managed profile ends the managed session at once, so that its monitor
    // cannot renew, knock or restart the old profile while this request waits in the chain.
    if (profile?.kind !== 'nuvra') endManagedSession();
    const key = profileKey(profile);
    if (key && running !== null && running.key === key) return running.promise;
    running = null;
    const promise = enqueue(() => guarded(profile, late));
    if (key) {
      const entry: RunningRequest = { key, promise };
      running = entry;
      const settle = (): void => {
        if (running === entry) running = null;
      };
      promise.then(settle, settle);
    }
    return promise;
  }

  function downVpn(): Promise<void> {
    running = null;
    latePoll.stop();
    generation += 1;
    return enqueue(tearDown);
  }

  const waitRequiredVpn = async (
    profile: VpnProfile | null | undefined,
    timeoutMs: number = REQUIRED_WAIT_MS,
  ): Promise<void> => {
    if (!profile || !vpnRequired(profile)) return;
    const identity = tunnelIdentity(profile);
    let deadline = Date.now() + timeoutMs;
    while (!countsUp(profile)) {
      if (consentPrompt) deadline = Date.now() + timeoutMs;
      if (running === null && wanted === identity) {
        if (state === 'recusada') throw new VpnWaitError('denied');
        if (state === 'sem-consentimento') throw new VpnWaitError('consent');
        if (state === 'nao-suportada') throw new VpnWaitError('timeout');
      }
      if (Date.now() >= deadline) throw new VpnWaitError('timeout');
      await sleep(REQUIRED_WAIT_POLL_MS);
    }
  };

  return {
    vpnSupported,
    vpnState: () => ({ state, label: tunnelLabel, error }),
    vpnTunnel: () => ({ live: tunnelKey !== null, epoch }),
    vpnRequired,
    ensureVpn: (profile) => request(profile ?? null, false),
    retryVpn: (profile) => {
      if (!profile) return Promise.resolve(false);
      void downVpn();
      backoffIndex = 0;
      return request(profile, false);
    },
    downVpn,
    forgetLateConsent: () => {
      latePoll.stop();
      lateProfile = null;
    },
    setManagedVpnDeps: (next) => {
      deps = next;
    },
    waitRequiredVpn,
    knock,
  };
}

const manager = createVpnManager({ native: loadNative().native });

export const vpnSupported = manager.vpnSupported;
export const vpnState = manager.vpnState;
export const vpnTunnel = manager.vpnTunnel;
export const vpnRequired = manager.vpnRequired;
export const ensureVpn = manager.ensureVpn;
export const retryVpn = manager.retryVpn;
export const downVpn = manager.downVpn;
export const forgetLateConsent = manager.forgetLateConsent;
export const setManagedVpnDeps = manager.setManagedVpnDeps;
export const waitRequiredVpn = manager.waitRequiredVpn;
export const knock = manager.knock;
