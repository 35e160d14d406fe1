// Watches a managed tunnel that is up: every 15 s it asks the host whether the tunnel is up
// and how old the last handshake is, reports a tunnel that fell or whose node went silent,
// and renews the lease when it is due. It watches the session until a tear-down ends it, also
// after a request for another target: whether a failure is restarted is the manager's call.
import { handshakeAge, type NativeVpn } from './nativeVpn';
import { renewLease, type ManagedSession, type RenewalHooks } from './vpnManagedSession';

export const MONITOR_PERIOD_MS = 15_000;
export const MAX_HEALTHY_HANDSHAKE_AGE_S = 150;
export const NO_HANDSHAKE_GRACE_MS = 35_000;

export const TUNNEL_DOWN_TEXT = 'o túnel caiu';
export const NODE_SILENT_TEXT = 'o nó parou de responder';

/** What the monitor reports of a session; it has ended the session before `failed` and `denied`. */
export interface MonitorHooks extends Pick<RenewalHooks, 'deps' | 'knock'> {
  /** A recent handshake was seen: the tunnel is healthy. */
  healthy(): void;
  /** The tunnel fell, its node went silent, or its lease is running out. */
  failed(session: ManagedSession, reason: string): void;
  /** The service refused to renew the lease. */
  denied(session: ManagedSession, failure: unknown): Promise<void>;
}

export class TunnelMonitor {
  private watched: ManagedSession | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private busy = false;

  constructor(
    private readonly native: NativeVpn,
    private readonly hooks: MonitorHooks,
  ) {}

  /** The managed session that is up, or null. */
  get session(): ManagedSession | null {
    return this.watched;
  }

  /** Watches `session` from now on; the session before it was ended by a tear-down. */
  watch(session: ManagedSession): void {
    this.watched = session;
    this.timer = setInterval(() => {
      const current = this.watched;
      if (this.busy || !current) return;
      this.busy = true;
      this.tick(current)
        .catch(() => {})
        .finally(() => {
          this.busy = false;
        });
    }, MONITOR_PERIOD_MS);
  }

  /** Ends the managed session: nothing renews, knocks or restarts it any more. */
  stop(): void {
    clearInterval(this.timer ?? undefined);
    this.timer = null;
    this.watched = null;
  }

  private async tick(current: ManagedSession): Promise<void> {
    // A host that fails to answer reads as a tunnel down and no handshake.
    const up = await this.native.statusAsync().then(
      (status) => status === 'up',
      () => false,
    );
    const age = await handshakeAge(this.native);
    if (this.watched !== current) return;
    const tick = Date.now();
    if (age >= 0 && age <= MAX_HEALTHY_HANDSHAKE_AGE_S) this.hooks.healthy();
    if (!up) {
      this.fail(current, TUNNEL_DOWN_TEXT);
      return;
    }
    if ((age < 0 && tick - current.upAt > NO_HANDSHAKE_GRACE_MS) || age > MAX_HEALTHY_HANDSHAKE_AGE_S) {
      this.fail(current, NODE_SILENT_TEXT);
      return;
    }
    await renewLease(current, tick, {
      deps: this.hooks.deps,
      knock: this.hooks.knock,
      isWatched: () => this.watched === current,
      denied: (failure) => {
        this.stop();
        return this.hooks.denied(current, failure);
      },
      failed: (reason) => this.fail(current, reason),
    });
  }

  /** A failed session ends at once, so no later tick reports it again. */
  private fail(session: ManagedSession, reason: string): void {
    this.stop();
    this.hooks.failed(session, reason);
  }
}
