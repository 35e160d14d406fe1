import { describe, expect, it, vi } from 'vitest';

import { ApiError } from './apiError';
import { DeviceAuth, RENEW_BEFORE_EXPIRY_MS } from './deviceAuth';

function setup(refresh: string | null = 'refresh-1') {
  let now = 1_000_000;
  let issued = 0;
  const renew = vi.fn(async (refreshToken: string) => {
    await Promise.resolve();
    issued += 1;
    return { token: `access-${issued}-${refreshToken}`, expiresAt: now + 300_000 };
  });
  const auth = new DeviceAuth({
    refreshToken: async () => refresh,
    renew,
    now: () => now,
  });
  return { auth, renew, advance: (ms: number) => (now += ms) };
}

const expired = () => new ApiError(401, 'token_expired', 'expirado');

describe('DeviceAuth.call', () => {
  it('renews once for calls that arrive together, and reuses the token while it is fresh', async () => {
    const { auth, renew, advance } = setup();
    const tokens = await Promise.all([1, 2, 3].map(() => auth.call(async (t) => t)));
    expect(tokens).toEqual(Array(3).fill('access-1-refresh-1'));
    advance(300_000 - RENEW_BEFORE_EXPIRY_MS - 1);
    expect(await auth.call(async (t) => t)).toBe('access-1-refresh-1');
    expect(renew).toHaveBeenCalledTimes(1);
    advance(1); // now within 30 s of the expiry
    expect(await auth.call(async (t) => t)).toBe('access-2-refresh-1');
    expect(renew).toHaveBeenCalledTimes(2);
  });

  it('retries once with a fresh token after token_expired, and only once', async () => {
    const { auth, renew } = setup();
    const seen: string[] = [];
    await expect(
      auth.call(async (t) => {
        seen.push(t);
        if (seen.length === 1) throw expired();
        return 'ok';
      }),
    ).resolves.toBe('ok');
    expect(seen).toEqual(['access-1-refresh-1', 'access-2-refresh-1']);

    const always = vi.fn(async () => {
      throw expired();
    });
    await expect(auth.call(always)).rejects.toMatchObject({ code: 'token_expired' });
    expect(always).toHaveBeenCalledTimes(2);
    expect(renew).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['401 with another code', new ApiError(401, 'unauthorized', 'x')],
    ['a server error', new ApiError(500, 'http_error', 'x')],
    ['a plain error', new TypeError('rede')],
  ])('passes %s on unchanged without a retry', async (_, failure) => {
    const { auth } = setup();
    const fn = vi.fn(async () => {
      throw failure;
    });
    await expect(auth.call(fn)).rejects.toBe(failure);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('passes a renewal that fails with token_expired on without a retry', async () => {
    const renew = vi.fn(async () => {
      throw expired();
    });
    const auth = new DeviceAuth({ refreshToken: async () => 'r', renew });
    const fn = vi.fn(async () => 'x');
    await expect(auth.call(fn)).rejects.toMatchObject({ status: 401, code: 'token_expired' });
    expect(renew).toHaveBeenCalledTimes(1);
    expect(fn).not.toHaveBeenCalled();
  });

  it('fails as unlinked without a refresh token, and a failed renewal is not cached', async () => {
    const { auth } = setup(null);
    await expect(auth.call(async () => 'x')).rejects.toMatchObject({ status: 401, code: 'unlinked' });

    let fail = true;
    const flaky = new DeviceAuth({
      refreshToken: async () => 'r',
      renew: async () => {
        if (fail) throw new ApiError(0, 'network', 'x');
        return { token: 'good', expiresAt: Date.now() + 600_000 };
      },
    });
    await expect(flaky.call(async (t) => t)).rejects.toMatchObject({ code: 'network' });
    fail = false;
    await expect(flaky.call(async (t) => t)).resolves.toBe('good');
  });
});
