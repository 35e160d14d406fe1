// The order of the VPN manager's tunnel operations: one promise chain, so no two operations
// ever overlap; requests for the same profile joined into one; and a generation that every
// request, downVpn and restart raises, so a restart that waited out its back-off can tell
// whether anything newer came in meanwhile.

interface RunningRequest {
  key: string;
  promise: Promise<boolean>;
}

const ignore = (): void => {};

export class RequestChain {
  private tail: Promise<unknown> = Promise.resolve();
  private running: RunningRequest | null = null;
  private count = 0;

  get generation(): number {
    return this.count;
  }

  /** Raises the generation and returns its new value. */
  advance(): number {
    this.count += 1;
    return this.count;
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
   * A request: joins the running one when `key` is non-empty and equal to its key; else
   * appends `step` and, for a non-empty key, keeps it as the running request until it settles.
   */
  submit(key: string | null, step: () => Promise<boolean>): Promise<boolean> {
    if (key && this.running !== null && this.running.key === key) return this.running.promise;
    this.running = null;
    const promise = this.enqueue(step);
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
}
