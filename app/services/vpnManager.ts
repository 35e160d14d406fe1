// The interface's VPN service: brings the WireGuard tunnel of the server in use up and down
// through the host's VPN commands, for plain profiles (complete configuration text) and for
// profiles managed by the service. It runs on the page's one script thread and is made of
// parts, each with its own state:
//
//  - the request chain (vpnRequestChain): one operation at a time, equal requests joined,
//    the ticket that tells work begun for an older request that a newer one wins, and the
//    generation that lets a restart waiting out its back-off give way to anything newer;
//  - the consent wait (vpnConsent): the elevation prompt raced against 120 s, and the poll
//    that notices a consent given later, so the attempt resumes without a second prompt;
//  - the managed session (vpnManagedSession): key registration, lease, gate knock, renewal;
//  - the monitor (vpnMonitor): health checks of a managed tunnel that is up.
//
// What stays here is the tunnel that is up (its key, label and epoch, raised by every up and
// tear-down so a public-address read that overlapped a tunnel change can drop its answer),
// the state the page reads, and the two paths that bring a tunnel up.
//
// The newest request wins. Work begun for an older one (stale work: it holds an older ticket)
// never brings the older target up again: each awaited step of an attempt ends a stale
// attempt (after tearing down a tunnel it brought up itself), and a failure of a stale attempt
// or session is never restarted. A tunnel that stays up stays watched and renewed until a
// tear-down takes it down, also when its session is stale; a stale session that fails takes
// its tunnel down only while that tunnel is still the one up.
//
// The state agrees with what the host has told: a tunnel is held while the host has it up (a
// bring-up forgets the tunnel it replaces before the host's up, which takes that one down
// first), "no-ar" only while one is held, and a request that ends true leaves "no-ar". What the
// host does not tell is that a helper died, taking its tunnel with it: the monitor notices for
// a managed tunnel, but a plain one stays held, and "no-ar", until something shows it gone. A
// withheld consent does (a prompt refused, timed out or failed, a late check that says no): the
// host prompts only while no helper is linked, so the tunnel held is forgotten then, whichever
// request is the newest. A prompt answered yes for a request a newer one overtook cannot be
// told from a linked helper's instant yes, so a later request for the old tunnel still finds
// it held.
// The state is the wanted profile's once every request made so far has settled (one without a
// key to join on counts too), and after downVpn no profile is wanted, so a wait never reads an
// older request's outcome as its profile's.
import { isVpnDenied } from '../core/apiError';
import type { FetchFn } from '../core/nuvraApi';
import type { VpnNode, VpnProfile } from '../core/records';
import { sleep } from '../core/sleep';
import { handshakeAge, type NativeVpn } from './nativeVpn';
import { ConsentWait } from './vpnConsent';
import { KeyRegistration, ManagedSession, knock, type ManagedVpnDeps } from './vpnManagedSession';
import { TunnelMonitor } from './vpnMonitor';
import { RequestChain, type Attempt, type Ticket } from './vpnRequestChain';

export type { ManagedVpnDeps } from './vpnManagedSession';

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

export const REQUIRED_WAIT_MS = 90_000;
export const REQUIRED_WAIT_POLL_MS = 400;
export const HANDSHAKE_WAIT_MS = 15_000;
export const HANDSHAKE_POLL_MS = 500;
export const RESTART_BACKOFF_MS: readonly number[] = [2_000, 5_000, 15_000, 30_000, 60_000];

export const NO_SERVER_DATA_TEXT = 'VPN NUVRA sem os dados do servidor';
export const KEY_VAULT_PREFIX = 'cofre da VPN: ';
export const NO_HANDSHAKE_TEXT = 'o nó não respondeu ao handshake';

const PLAIN_LABEL = 'nuvra';
const MANAGED_LABEL = 'VPN NUVRA';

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

/**
 * The string form the manager keeps of a failure: "Type: message" for an error object, also
 * when the message is empty (where the object's own string form drops the colon), a host
 * command's rejection text as it stands.
 */
function errorText(failure: unknown): string {
  if (failure instanceof Error) return `${failure.name}: ${failure.message}`;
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
function tunnelIdentity(profile: VpnProfile): string {
  if (profile.kind === 'nuvra') {
    return `nuvra|${part(profile.serverId)}|${part(profile.node?.code)}|`;
  }
  return `wg|${part(profile.config)}`;
}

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
  const knockNode = (node: VpnNode, token: string): Promise<void> => knock(pageFetch, node, token);

  // What the page reads, and the tunnel that is up.
  let state: VpnManagerState = 'desligada';
  let error: string | null = null;
  let tunnelKey: string | null = null;
  let tunnelLabel: string | null = null;
  let epoch = 0;
  // Tunnel identity of the latest request's profile: whose the state is once every request
  // made so far has settled.
  let wanted: string | null = null;
  let backoffIndex = 0;
  let deps: ManagedVpnDeps | null = null;

  // A request for another target ends the poll for the older one's late consent at once.
  const chain = new RequestChain(() => consent.stopPoll());
  const registration = new KeyRegistration();
  const consent = new ConsentWait();
  const monitor =
    native &&
    new TunnelMonitor(native, {
      deps: () => deps,
      knock: knockNode,
      healthy: () => {
        backoffIndex = 0;
      },
      failed: (session, reason) => restart(session.profile, reason, session.ticket),
      denied: async (session, failure) => {
        if (!chain.isCurrent(session.ticket)) return endFailedTunnel(session.ticket);
        return stop(() => {
          state = 'recusada';
          error = errorText(failure);
        });
      },
    });

  const vpnSupported = (): boolean => native !== null;

  const vpnRequired = (profile: VpnProfile | null | undefined): boolean =>
    !!profile && profile.required === true && profile.kind !== 'openvpn' && vpnSupported();

  const countsUp = (profile: VpnProfile): boolean => {
    if (state !== 'no-ar' || tunnelKey === null) return false;
    if (profile.kind === 'nuvra') return tunnelKey.startsWith(tunnelIdentity(profile));
    return tunnelKey === profile.config;
  };

  const endManagedSession = (): void => monitor?.stop();

  /** No tunnel is up any more; only a state that says one is up changes. */
  const forgetTunnel = (): void => {
    tunnelKey = null;
    tunnelLabel = null;
    if (state === 'no-ar') state = 'desligada';
  };

  /** Takes whatever tunnel is up down, leaving the state to the request that is latest. */
  const dropTunnel = async (): Promise<void> => {
    endManagedSession();
    if (native && tunnelKey !== null) {
      forgetTunnel();
      epoch += 1;
      try {
        await native.downAsync();
      } catch {
        // The helper may already be gone; the tunnel is down for us either way.
      }
    }
  };

  /** The tear-down of a request's own operation: "desligada" when a tunnel was up. */
  const tearDown = async (): Promise<void> => {
    if (tunnelKey !== null) state = 'desligada';
    await dropTunnel();
  };

  /**
   * Brings a tunnel up in place of whatever is up. The host takes the running tunnel down
   * before it brings the new one up, so the tunnel and its managed session are forgotten
   * before the up: for the whole up, and after a failed one, no tunnel is up.
   */
  const bringUp = async (vpn: NativeVpn, config: string, key: string, label: string, managed: boolean) => {
    endManagedSession();
    forgetTunnel();
    epoch += 1;
    await vpn.upAsync(config, label, managed);
    tunnelKey = key;
    tunnelLabel = label;
  };

  /**
   * Tears down after an attempt failed or was overtaken: a stale attempt takes down only a
   * tunnel it brought up itself (key `key`) and leaves the state to the newer request; a
   * current one takes down whatever is up. Resolves whether the attempt is still current
   * after that, so that its failure is the one the state tells.
   */
  const tearDownFailed = async (attempt: Attempt, key: string): Promise<boolean> => {
    if (!attempt.current) {
      if (tunnelKey === key) await dropTunnel();
      return false;
    }
    await tearDown();
    return attempt.current;
  };

  /** A request whose own tunnel is up already: it ends true and the state says so. */
  const alreadyUp = (): true => {
    state = 'no-ar';
    error = null;
    return true;
  };

  /**
   * The user's consent. The host prompts only while no helper is linked, and a helper's tunnel
   * lives only while it is linked: any answer but yes (a refusal, a prompt that timed out or
   * failed, a late check that says no) means the host has no tunnel, whichever request is the
   * newest by then, so the tunnel held is forgotten and taken down.
   */
  const askConsent = async (vpn: NativeVpn, late: boolean): Promise<boolean> => {
    let consented = false;
    try {
      consented = await consent.ask(vpn, late);
    } finally {
      if (!consented) await dropTunnel();
    }
    return consented;
  };

  const consentWithheld = (vpn: NativeVpn, profile: VpnProfile): false => {
    state = 'sem-consentimento';
    consent.withheld(vpn, () => {
      backoffIndex = 0;
      void request(profile, true);
    });
    return false;
  };

  /** Ends false after 15 s without a handshake, or at once when a newer request wins. */
  const handshakeWait = async (vpn: NativeVpn, attempt: Attempt): Promise<boolean> => {
    const deadline = Date.now() + HANDSHAKE_WAIT_MS;
    for (;;) {
      if ((await handshakeAge(vpn)) >= 0) return true;
      if (Date.now() >= deadline || !attempt.current) return false;
      await sleep(HANDSHAKE_POLL_MS);
    }
  };

  /**
   * Takes a failed managed tunnel down, in the chain: not when an operation has replaced or
   * removed it since (the epoch moved on), so it never hits a newer tunnel. `latest` then
   * runs while `ticket` is still the latest request's.
   */
  const endFailedTunnel = (ticket: Ticket, latest: () => void = () => {}): Promise<void> => {
    const failedEpoch = epoch;
    return chain.enqueue(async () => {
      if (epoch !== failedEpoch) return;
      await dropTunnel();
      if (chain.isCurrent(ticket)) latest();
    });
  };

  /**
   * A managed tunnel of `ticket`'s request failed: take it down and, while that request is
   * the latest, bring the profile up again after the back-off. For a stale request the
   * tunnel only goes down.
   */
  function restart(profile: VpnProfile, reason: string, ticket: Ticket): void {
    if (!chain.isCurrent(ticket)) {
      void endFailedTunnel(ticket);
      return;
    }
    const kept = chain.advance();
    const delay = RESTART_BACKOFF_MS[Math.min(backoffIndex, RESTART_BACKOFF_MS.length - 1)]!;
    backoffIndex += 1;
    chain.forgetRunning();
    void endFailedTunnel(ticket, () => {
      state = 'erro';
      error = reason;
      void sleep(delay).then(() => {
        if (chain.generation === kept) void request(profile, true);
      });
    });
  }

  const managedPath = async (
    vpn: NativeVpn,
    watcher: TunnelMonitor,
    profile: VpnProfile,
    late: boolean,
    attempt: Attempt,
  ): Promise<boolean> => {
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
      hostKey = await attempt.step(vpn.wgPublicKeyAsync());
    } catch (failure) {
      if (!attempt.current) return false;
      state = 'erro';
      error = KEY_VAULT_PREFIX + errorText(failure);
      await tearDown();
      return false;
    }
    if (!profile.config || profile.publicKey !== hostKey) {
      // The service does not hold this device's key yet: register it and let the reloaded
      // configuration bring the next request through the gate.
      state = 'preparando';
      try {
        await attempt.step(registration.register(calls, hostKey));
      } catch (failure) {
        if (attempt.current) {
          state = isVpnDenied(failure) ? 'recusada' : 'erro';
          error = errorText(failure);
        }
      }
      return false;
    }
    const key = profileKey(profile) as string;
    const session = watcher.session;
    if (tunnelKey === key && session !== null) {
      // The session that is up now serves this request; an earlier request for another
      // target that ended without touching the tunnel may have left its own state.
      session.ticket = attempt.ticket;
      return alreadyUp();
    }
    if (tunnelKey === null) state = 'desligada';
    try {
      const consented = await attempt.step(askConsent(vpn, late));
      if (!consented) return consentWithheld(vpn, profile);
      await attempt.step(tearDown());
      const lease = await attempt.step(calls.lease(serverId));
      if (lease.node.code !== node.code) {
        state = 'preparando';
        await calls.reloadConfig();
        return false;
      }
      // Only a leftover route of an earlier tunnel is at stake when the unpin fails.
      await attempt.step(vpn.unpinEndpointAsync(lease.node.host).catch(() => null));
      await attempt.step(knockNode(lease.node, lease.token));
      await attempt.step(bringUp(vpn, profile.config, key, label, true));
      const shook = await attempt.step(handshakeWait(vpn, attempt));
      if (!shook) throw new Error(NO_HANDSHAKE_TEXT);
      state = 'no-ar';
      error = null;
      watcher.watch(new ManagedSession(profile, attempt.ticket));
      return true;
    } catch (failure) {
      if (!(await tearDownFailed(attempt, key))) return false;
      const denied = isVpnDenied(failure);
      state = denied ? 'recusada' : 'erro';
      error = errorText(failure);
      if (!denied) restart(profile, error, attempt.ticket);
      return false;
    }
  };

  const plainPath = async (
    vpn: NativeVpn,
    profile: VpnProfile,
    config: string,
    late: boolean,
    attempt: Attempt,
  ): Promise<boolean> => {
    if (tunnelKey === config) return alreadyUp();
    if (tunnelKey === null) state = 'desligada';
    try {
      const consented = await attempt.step(askConsent(vpn, late));
      if (!consented) return consentWithheld(vpn, profile);
      await attempt.step(bringUp(vpn, config, config, profile.label || PLAIN_LABEL, false));
      // A plain tunnel counts as up whether or not a handshake came.
      await attempt.step(handshakeWait(vpn, attempt));
      state = 'no-ar';
      error = null;
      return true;
    } catch (failure) {
      if (!(await tearDownFailed(attempt, config))) return false;
      state = 'erro';
      error = errorText(failure);
      return false;
    }
  };

  const operation = async (profile: VpnProfile | null, late: boolean, attempt: Attempt): Promise<boolean> => {
    // A request that a newer one overtook while it waited in the chain does nothing at all.
    if (!attempt.current) return false;
    consent.stopPoll();
    if (!native || !monitor) {
      state = 'sem-modulo';
      return false;
    }
    if (!profile) {
      state = 'sem-perfil';
      await tearDown();
      return false;
    }
    if (profile.kind === 'nuvra') return managedPath(native, monitor, profile, late, attempt);
    if (profile.kind !== 'wireguard' || !profile.config) {
      state = 'nao-suportada';
      await tearDown();
      return false;
    }
    return plainPath(native, profile, profile.config, late, attempt);
  };

  function request(profile: VpnProfile | null, late: boolean): Promise<boolean> {
    wanted = profile ? tunnelIdentity(profile) : null;
    return chain.submit(profileKey(profile), (attempt) => operation(profile, late, attempt));
  }

  /** Takes the tunnel down, then runs `after` in the same turn of the chain. */
  function stop(after: () => void = () => {}): Promise<void> {
    return chain.stop(async () => {
      await tearDown();
      after();
    });
  }

  // The user wants no tunnel: no older request's state is any profile's reason any more.
  const downVpn = (): Promise<void> => {
    wanted = null;
    return stop();
  };

  const waitRequiredVpn = async (
    profile: VpnProfile | null | undefined,
    timeoutMs: number = REQUIRED_WAIT_MS,
  ): Promise<void> => {
    if (!profile || !vpnRequired(profile)) return;
    const identity = tunnelIdentity(profile);
    let deadline = Date.now() + timeoutMs;
    while (!countsUp(profile)) {
      if (consent.prompting) deadline = Date.now() + timeoutMs;
      if (chain.settled && wanted === identity) {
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
    forgetLateConsent: () => consent.stopPoll(),
    setManagedVpnDeps: (next) => {
      deps = next;
    },
    waitRequiredVpn,
    knock: knockNode,
  };
}
