// The user's elevation consent for the VPN helper: the host's prompt raced against 120 s,
// and, after a prompt that timed out, a thinning poll that notices a consent given later.
import { BackoffPoll } from '../core/backoffPoll';
import type { NativeVpn } from './nativeVpn';

export const CONSENT_WAIT_MS = 120_000;

export class ConsentWait {
  private promptOpen = false;
  private timedOut = false;
  /** The poll for a late consent, started by a prompt that timed out. */
  private latePoll: BackoffPoll | null = null;

  /** True while a prompt waits for the user. */
  get prompting(): boolean {
    return this.promptOpen;
  }

  /**
   * Whether the helper may run. A late attempt only asks whether a helper answers (no
   * prompt); otherwise the prompt is raced against 120 s. A rejected prompt propagates.
   */
  async ask(vpn: NativeVpn, late: boolean): Promise<boolean> {
    this.timedOut = false;
    if (late) {
      try {
        return await vpn.consentedAsync();
      } catch {
        return false;
      }
    }
    this.promptOpen = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => {
        this.timedOut = true;
        resolve(false);
      }, CONSENT_WAIT_MS);
    });
    try {
      return await Promise.race([vpn.prepareAsync(), timeout]);
    } finally {
      clearTimeout(timer);
      this.promptOpen = false;
    }
  }

  /**
   * After an `ask` without consent: only a prompt that timed out keeps waiting for the user,
   * and `onLateConsent` runs once the poll sees the helper linked.
   */
  withheld(vpn: NativeVpn, onLateConsent: () => void): void {
    if (!this.timedOut) return;
    this.latePoll = new BackoffPoll(() => vpn.consentedAsync(), onLateConsent);
    this.latePoll.start();
  }

  /** Stops the poll; what it waited for is forgotten with it. */
  stopPoll(): void {
    this.latePoll?.stop();
    this.latePoll = null;
  }
}
