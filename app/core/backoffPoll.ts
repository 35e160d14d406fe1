// A poll whose checks thin out over time and that gives up after a budget. Used to notice
// an elevation consent that arrived after the interface stopped waiting for it.

/** Longest time the late-consent poll keeps checking, in milliseconds (3 h). */
export const CONSENT_POLL_MAX_MS = 10_800_000;

/** Delay before the next consent check: every 5 s for 2 min, every 15 s to 10 min, then every minute. */
export function consentPollDelay(elapsedMs: number): number {
  if (elapsedMs < 120_000) return 5_000;
  if (elapsedMs < 600_000) return 15_000;
  return 60_000;
}

export class BackoffPoll {
  private timer: ReturnType<typeof setTimeout> | null = null;
  // Raised by every start and stop, so a check in flight from an older run is ignored.
  private run = 0;
  private running = false;

  constructor(
    private readonly check: () => Promise<boolean>,
    private readonly onHit: () => void,
    private readonly delay: (elapsedMs: number) => number = consentPollDelay,
    private readonly budgetMs: number = CONSENT_POLL_MAX_MS,
  ) {}

  get active(): boolean {
    return this.running;
  }

  /** Starts afresh (stopping a running poll); the first check comes after delay(0). */
  start(): void {
    this.stop();
    this.running = true;
    this.schedule(this.run, 0);
  }

  stop(): void {
    this.run += 1;
    this.running = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(run: number, elapsedMs: number): void {
    const next = this.delay(elapsedMs);
    if (elapsedMs + next > this.budgetMs) {
      this.running = false;
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.probe(run, elapsedMs + next);
    }, next);
  }

  private async probe(run: number, elapsedMs: number): Promise<void> {
    let hit = false;
    try {
      hit = (await this.check()) === true;
    } catch {
      hit = false;
    }
    if (run !== this.run) return;
    if (hit) {
      this.running = false;
      this.onHit();
      return;
    }
    this.schedule(run, elapsedMs);
  }
}
