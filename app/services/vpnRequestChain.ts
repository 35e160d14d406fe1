// The order of the VPN manager's tunnel operations, and the rule that the newest request wins.
//
// One promise chain runs one operation at a time; a request for the profile that is already
// running joins it. `submit` (a request) and `stop` (a tear-down for no target: the user's
// downVpn, or the end of a session the service refused) keep two counters:
//  - the ticket, raised by every request for another target than the latest one (another
//    profile, no profile, a stop). Work begun for a request holds its ticket: its operation
//    (an `Attempt`), the restarts of its tunnel and the monitor of the session it brought up.
//    Once the ticket is stale (another ticket was handed out since) that work is stale and
//    never brings its target up again: an attempt ends at its next awaited step, a restart
//    is dropped, a failing session ends without a retry (a stale session that stays up is
//    still watched and renewed).
//    A request for the latest target again (it joins, or finds its tunnel up) keeps the
//    ticket or hands it to the session that is up: that session's monitor goes on.
//  - the generation, raised by every request, every stop and every restart, so a restart
//    that waited out its back-off gives way to anything newer, even to the same profile.
// `onNewTarget` runs when the ticket is raised and stops what only the older request wanted:
// the poll for its late consent. A tunnel that stays up stays watched until a tear-down.

export type Ticket = number;

interface RunningRequest {
  key: string | null;
  promise: Promise<boolean>;
}

const ignore = (): void => {};

/** Thrown by `Attempt.step` in an attempt that a newer request overtook; never leaves the attempt. */
export class Superseded extends Error {}

/** One operation's hold on the chain: once a request for another target came in, it is stale. */
export class Attempt {
  constructor(
    private readonly chain: RequestChain,
    readonly ticket: Ticket,
  ) {}

  /** Whether no request for another target came in since the attempt began. */
  get current(): boolean {
    return this.chain.isCurrent(this.ticket);
  }

  /**
   * Awaits `call`. A call that rejects passes its failure on; one that answers ends a stale
   * attempt there (`Superseded`), and the answer is dropped.
   */
  async step<T>(call: Promise<T>): Promise<T> {
    const value = await call;
    if (!this.current) throw new Superseded();
    return value;
  }
}

export class RequestChain {
  private tail: Promise<unknown> = Promise.resolve();
  private running: RunningRequest | null = null;
  /** Requests made and not settled yet, joinable or not. */
  private unsettled = 0;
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

  /** Whether every request made so far has settled. */
  get settled(): boolean {
    return this.unsettled === 0;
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
   * for no tunnel, with a null key, are one target), appends `step` with its attempt, and
   * keeps it as the running request and counts it as unsettled until it settles. Only a
   * non-empty key is ever joined.
   */
  submit(key: string | null, step: (attempt: Attempt) => Promise<boolean>): Promise<boolean> {
    this.advance();
    if (key && this.running !== null && this.running.key === key) return this.running.promise;
    this.running = null;
    if (key !== this.latestKey) this.newTarget(key);
    const attempt = new Attempt(this, this.latestTicket);
    const promise = this.enqueue(() => step(attempt));
    const entry: RunningRequest = { key, promise };
    this.running = entry;
    this.unsettled += 1;
    const settle = (): void => {
      this.unsettled -= 1;
      if (this.running === entry) this.running = null;
    };
    promise.then(settle, settle);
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
