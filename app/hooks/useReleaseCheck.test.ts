import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { UpdateInfo } from '../core/versions';
import {
  RELEASE_CHECK_EVERY_MS,
  releaseCheckView,
  startReleaseChecks,
  type ReleaseCheckResult,
} from './useReleaseCheck';

const CONFIG: UpdateInfo = {
  latestVersion: '2.0.91',
  minVersion: '2.0.80',
  updateAvailable: true,
  updateRequired: false,
  installable: false,
  url: 'https://nuvratv.one/download/a.exe',
  notes: 'da configuração',
  requiresReinstall: false,
};

const FOUND: UpdateInfo = {
  latestVersion: '2.0.95',
  minVersion: null,
  updateAvailable: true,
  updateRequired: false,
  installable: true,
  url: 'https://nuvratv.one/download/b.exe',
  notes: '',
  requiresReinstall: true,
};

describe('the hourly release check', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('checks first one hour after the start, then every hour, until stopped', async () => {
    const check = vi.fn(async () => FOUND);
    const onFound = vi.fn();
    const stop = startReleaseChecks(check, onFound);
    expect(RELEASE_CHECK_EVERY_MS).toBe(3_600_000);

    await vi.advanceTimersByTimeAsync(RELEASE_CHECK_EVERY_MS - 1);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(1);
    expect(onFound).toHaveBeenLastCalledWith(FOUND);
    await vi.advanceTimersByTimeAsync(2 * RELEASE_CHECK_EVERY_MS);
    expect(check).toHaveBeenCalledTimes(3);

    stop();
    await vi.advanceTimersByTimeAsync(5 * RELEASE_CHECK_EVERY_MS);
    expect(check).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('skips a failed check and keeps going; drops an answer that comes after the stop', async () => {
    let answer: (value: UpdateInfo | null) => void = () => undefined;
    const check = vi
      .fn<() => Promise<UpdateInfo | null>>()
      .mockRejectedValueOnce(new Error('rede'))
      .mockResolvedValueOnce(null)
      .mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const onFound = vi.fn();
    const stop = startReleaseChecks(check, onFound);

    await vi.advanceTimersByTimeAsync(RELEASE_CHECK_EVERY_MS);
    expect(onFound).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(RELEASE_CHECK_EVERY_MS);
    expect(onFound).toHaveBeenCalledWith(null);
    await vi.advanceTimersByTimeAsync(RELEASE_CHECK_EVERY_MS);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
    answer(FOUND);
    await vi.advanceTimersByTimeAsync(0);
    expect(onFound).toHaveBeenCalledTimes(1);
  });
});

describe('what the banner shows after a check', () => {
  const view = (config: UpdateInfo | null, result: ReleaseCheckResult | null) => releaseCheckView(config, result);

  it('shows the configuration until a check answered for this very configuration value', () => {
    expect(view(CONFIG, null)).toBe(CONFIG);
    expect(view(null, null)).toBeNull();
    expect(view(CONFIG, { config: { ...CONFIG }, found: null })).toBe(CONFIG);
    expect(view(null, { config: CONFIG, found: FOUND })).toBeNull();
  });

  it('hides an announced update when the check found nothing newer', () => {
    expect(view(CONFIG, { config: CONFIG, found: null })).toEqual({ ...CONFIG, updateAvailable: false });
    expect(view(null, { config: null, found: null })).toBeNull();
  });

  it('overlays a newer release but keeps what the configuration demands', () => {
    const required = { ...CONFIG, updateRequired: true };
    expect(view(required, { config: required, found: FOUND })).toEqual({
      ...FOUND,
      minVersion: '2.0.80',
      updateRequired: true,
    });
    expect(view(null, { config: null, found: FOUND })).toBe(FOUND);
  });
});
