// The order of the VPN manager's tunnel operations, and the rule that the newest request wins.
//
// One promise chain runs one operation at a time; a request for the profile that is already
// running joins it. `submit` (a request) and `stop` (a tear-down asked for by the user) keep
// two counters:
//  - the ticket, raised by every request for another target than the latest one (another
//    profile, no profile, a stop). A request's operation holds its ticket and does nothing
//    more once the ticket is stale, so an older target never comes back over a newer one.
//    A request for the latest target again (it joins, or finds its tunnel up) keeps the
//    ticket: its session's monitor goes on.
//  - the generation, raised by every request, every stop and every restart, so a restart
//    that waited out its back-off gives way to anything newer, even to the same profile.
// `onNewTarget` runs when the ticket is raised and stops the work that lives outside the
// chain: the old session's monitor and renewal, and the poll for a late consent.

export type Ticket = number;

interface RunningRequest {
  key: string;
  promise: Promise<boolean>;
}

const ignore = (): void => {};

export class RequestChain {
  private tail: Promise<unknown> = Promise.resolve();
  private running: RunningRequest | null = null;
  private count = 0;
  private latestTicket: Ticket = 0;
  private latestKey: string | null = null;

  constructor(private readonly onNewTarget: () => void) {}

  get generation(): number {
    return this.count;
  }

  /** Raises the generation and returns its new value. */
  advance(): number {
    this.count += 1;
    return this.count;
  }

  /** Whether no request for another target came in since `ticket` was handed out. */
  isCurrent(ticket: Ticket): boolean {
    return ticket === this.latestTicket;
  }

  /** The key of the request that is running or waiting in the chain, or null. */
  get runningKey(): string | null {
    return this.running?.key ?? null;
  }

  forgetRunning(): void {
    this.running = null;
  }

  /** Appends `step`, to run once the previous operation settled; the chain itself never rejects. */
  enqueue<T>(step: () => Promise<T>): Promise<T> {
    const done = this.tail.then(step);
    this.tail = done.then(ignore, ignore);
    return done;
  }

  /**
   * A request: raises the generation; joins the running request when `key` is non-empty and
   * equal to its key; else raises the ticket unless `key` is the latest target's (requests
   * for no tunnel, with a null key, are one target), appends
   * `step` with the ticket and, for a non-empty key, keeps it as the running request until
   * it settles.
   */
  submit(key: string | null, step: (ticket: Ticket) => Promise<boolean>): Promise<boolean> {
    this.advance();
    if (key && this.running !== null && this.running.key === key) return this.running.promise;
    this.running = null;
    if (key !== this.latestKey) this.newTarget(key);
    const ticket = this.latestTicket;
    const promise = this.enqueue(() => step(ticket));
    if (key) {
      const entry: RunningRequest = { key, promise };
      this.running = entry;
      const settle = (): void => {
        if (this.running === entry) this.running = null;
      };
      promise.then(settle, settle);
    }
    return promise;
  }

  /** Forgets the running request, raises the generation and the ticket, and appends `step`. */
  stop(step: () => Promise<void>): Promise<void> {
    this.advance();
    this.running = null;
    this.newTarget(null);
    return this.enqueue(step);
  }

  private newTarget(key: string | null): void {
    this.latestKey = key;
    this.latestTicket += 1;
    this.onNewTarget();
  }
}
