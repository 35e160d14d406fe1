import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BackoffPoll, CONSENT_POLL_MAX_MS, consentPollDelay } from './backoffPoll';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

it('thins the consent checks out: 5 s to 2 min, 15 s to 10 min, then every minute', () => {
  expect([0, 119_999, 120_000, 599_999, 600_000, 10_000_000].map(consentPollDelay)).toEqual([
    5_000, 5_000, 15_000, 15_000, 60_000, 60_000,
  ]);
});

describe('BackoffPoll', () => {
  it('checks on the planned times and gives up silently at the 3 h budget', async () => {
    const times: number[] = [];
    const start = Date.now();
    const poll = new BackoffPoll(
      async () => {
        times.push(Date.now() - start);
        return false;
      },
      () => {
        throw new Error('no hit expected');
      },
    );
    poll.start();
    await vi.advanceTimersByTimeAsync(CONSENT_POLL_MAX_MS + 120_000);
    expect(poll.active).toBe(false);
    // 24 checks every 5 s, 32 every 15 s, then every 60 s while the sum stays within 3 h.
    expect(times.slice(0, 3)).toEqual([5_000, 10_000, 15_000]);
    expect(times[23]).toBe(120_000);
    expect(times[24]).toBe(135_000);
    expect(times[55]).toBe(600_000);
    expect(times[56]).toBe(660_000);
    expect(times.at(-1)).toBe(CONSENT_POLL_MAX_MS);
    expect(times).toHaveLength(24 + 32 + (CONSENT_POLL_MAX_MS - 600_000) / 60_000);
  });

  it('does not count the time spent in a check', async () => {
    const times: number[] = [];
    const start = Date.now();
    const poll = new BackoffPoll(
      () =>
        new Promise<boolean>((resolve) => {
          times.push(Date.now() - start);
          setTimeout(() => resolve(false), 3_000);
        }),
      () => {},
      () => 10_000,
      25_000,
    );
    poll.start();
    await vi.advanceTimersByTimeAsync(60_000);
    // Planned sums 10 s and 20 s; a third (30 s) would pass the 25 s budget.
    expect(times).toEqual([10_000, 23_000]);
    expect(poll.active).toBe(false);
  });

  it('calls onHit once on a true check; a rejecting check counts as false', async () => {
    const answers = [
      () => Promise.reject(new Error('x')),
      () => Promise.resolve(false),
      () => Promise.resolve(true),
    ];
    const check = vi.fn(() => (answers.shift() ?? (() => Promise.resolve(true)))());
    const onHit = vi.fn();
    const poll = new BackoffPoll(check, onHit, () => 1_000, 60_000);
    poll.start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(check).toHaveBeenCalledTimes(3);
    expect(onHit).toHaveBeenCalledTimes(1);
    expect(poll.active).toBe(false);
  });

  it('ignores a check in flight once stopped, and start restarts the schedule', async () => {
    let answer: (value: boolean) => void = () => {};
    const check = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const onHit = vi.fn();
    const poll = new BackoffPoll(check, onHit, () => 1_000, 60_000);
    poll.start();
    await vi.advanceTimersByTimeAsync(1_000);
    poll.stop();
    answer(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(onHit).not.toHaveBeenCalled();
    expect(check).toHaveBeenCalledTimes(1);

    poll.start();
    expect(poll.active).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(onHit).toHaveBeenCalledTimes(1);
  });
});
