// The service's side of a managed tunnel: the device key's registration, the node's lease,
// the knock on the node's gate, and the lease renewal while the tunnel is up.
import { isVpnDenied } from '../core/apiError';
import type { FetchFn } from '../core/nuvraApi';
import type { VpnLease, VpnNode, VpnProfile } from '../core/records';
import type { Ticket } from './vpnRequestChain';

/** The service calls of managed profiles, installed by the VPN gate. */
export interface ManagedVpnDeps {
  registerKey(publicKey: string): Promise<unknown>;
  lease(serverId: string): Promise<VpnLease>;
  reloadConfig(): Promise<unknown>;
}

export const KEY_REGISTRATION_HOLD_OFF_MS = 60_000;
export const LEASE_VALIDITY_MS = 600_000;
export const LEASE_RENEWAL_MS = 240_000;
export const RENEWAL_RETRY_MS = 30_000;
export const LEASE_EXPIRY_MARGIN_MS = 60_000;
export const KNOCK_TIMEOUT_MS = 8_000;

export const BAD_NODE_TEXT = 'nó da VPN inválido';
export const GATE_STATUS_PREFIX = 'o porteiro do nó respondeu ';
export const LEASE_NOT_RENEWED_TEXT = 'a licença não renovou';

const DOTTED_IPV4 = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;

/** Presents the lease token at the node's gate, through the page's fetch; the gate answers 204. */
export async function knock(pageFetch: FetchFn, node: VpnNode, token: string): Promise<void> {
  if (!DOTTED_IPV4.test(node.host) || !Number.isInteger(node.gatePort)) {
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
}

/** Registers the device key, holding off a second registration of the same key for 60 s. */
export class KeyRegistration {
  private last: { key: string; at: number } | null = null;

  /**
   * Registers `key` and reloads the device configuration, so that the reloaded profile
   * carries the key; nothing when the same key was registered too recently.
   */
  async register(calls: ManagedVpnDeps, key: string): Promise<void> {
    const last = this.last;
    if (last && last.key === key && Date.now() - last.at < KEY_REGISTRATION_HOLD_OFF_MS) return;
    await calls.registerKey(key);
    this.last = { key, at: Date.now() };
    await calls.reloadConfig();
  }
}

/**
 * One managed tunnel that is up: its profile, the times of its lease, and the ticket of the
 * request it serves (handed on to a later request for the same tunnel).
 */
export class ManagedSession {
  readonly upAt: number;
  private leaseExpiry: number;
  private nextRenewal: number;

  constructor(
    readonly profile: VpnProfile,
    public ticket: Ticket,
    now: number = Date.now(),
  ) {
    this.upAt = now;
    this.leaseExpiry = now + LEASE_VALIDITY_MS;
    this.nextRenewal = now + LEASE_RENEWAL_MS;
  }

  renewalDue(tick: number): boolean {
    return tick >= this.nextRenewal;
  }

  renewed(tick: number): void {
    this.leaseExpiry = tick + LEASE_VALIDITY_MS;
    this.nextRenewal = tick + LEASE_RENEWAL_MS;
  }

  /** After a failed renewal: try again soon; true when the lease is too close to its end to wait. */
  renewalFailed(tick: number): boolean {
    this.nextRenewal = tick + RENEWAL_RETRY_MS;
    return tick > this.leaseExpiry - LEASE_EXPIRY_MARGIN_MS;
  }
}

export interface RenewalHooks {
  /** The service calls, as installed now. */
  deps(): ManagedVpnDeps | null;
  knock(node: VpnNode, token: string): Promise<void>;
  /** Whether the session is still watched; the results of an ended session are dropped. */
  isWatched(): boolean;
  /** The service refused the VPN. */
  denied(failure: unknown): Promise<void>;
  /** The lease is about to run out unrenewed. */
  failed(reason: string): void;
}

/**
 * Renews the lease when it is due: a new lease and a knock. A lease for another node asks
 * for the device configuration again and keeps the tunnel; failures retry every 30 s until
 * the lease is about to end, then fail the session.
 */
export async function renewLease(session: ManagedSession, tick: number, hooks: RenewalHooks): Promise<void> {
  const calls = hooks.deps();
  const serverId = session.profile.serverId;
  if (!session.renewalDue(tick) || !calls || !serverId) return;
  try {
    const lease = await calls.lease(serverId);
    if (!hooks.isWatched()) return;
    if (lease.node.code !== session.profile.node?.code) {
      await calls.reloadConfig();
      return;
    }
    await hooks.knock(lease.node, lease.token);
    // A session that ended meanwhile is never read again.
    session.renewed(tick);
  } catch (failure) {
    if (!hooks.isWatched()) return;
    if (isVpnDenied(failure)) {
      await hooks.denied(failure);
      return;
    }
    if (session.renewalFailed(tick)) hooks.failed(LEASE_NOT_RENEWED_TEXT);
  }
}
