// Keeps a valid access token for calls to the service: renews it shortly before it expires,
// runs at most one renewal at a time, and retries a call once when the service reports the
// token expired.
import { ApiError, isTokenExpired } from './apiError';
import type { AccessToken } from './records';

/** A token this close to its expiry is renewed before use. */
export const RENEW_BEFORE_EXPIRY_MS = 30_000;
export const UNLINKED_TEXT = 'Este aparelho não está vinculado.';

export interface DeviceAuthOptions {
  /** The stored refresh token, or null when the device has none. */
  refreshToken: () => Promise<string | null>;
  renew: (refreshToken: string) => Promise<AccessToken>;
  now?: () => number;
}

export class DeviceAuth {
  private access: AccessToken | null = null;
  private renewal: Promise<string> | null = null;
  private readonly now: () => number;

  constructor(private readonly options: DeviceAuthOptions) {
    this.now = options.now ?? Date.now;
  }

  /** Runs `fn` with a valid access token. */
  async call<T>(fn: (token: string) => Promise<T>): Promise<T> {
    // A failed renewal is passed on as it is: only the call itself may report the token expired.
    const token = await this.token();
    try {
      return await fn(token);
    } catch (failure) {
      if (!isTokenExpired(failure)) throw failure;
      this.access = null;
      return fn(await this.token());
    }
  }

  private token(): Promise<string> {
    const access = this.access;
    if (access && access.expiresAt - this.now() > RENEW_BEFORE_EXPIRY_MS) {
      return Promise.resolve(access.token);
    }
    this.renewal ??= this.renewOnce().finally(() => {
      this.renewal = null;
    });
    return this.renewal;
  }

  private async renewOnce(): Promise<string> {
    const refresh = await this.options.refreshToken();
    if (!refresh) throw new ApiError(401, 'unlinked', UNLINKED_TEXT);
    const access = await this.options.renew(refresh);
    this.access = access;
    return access.token;
  }
}
