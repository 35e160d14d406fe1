// The client of the service API (HTTPS, base path /v1, JSON bodies). It takes its fetch
// when constructed; in the desktop host that is the fetch bridge, so every call leaves
// through the host's pinned transport.
import { ApiError, SERVER_ERROR_TEXT, apiErrorFromReply, apiErrorFromTransport } from './apiError';
import {
  readAccessToken,
  readAppRelease,
  readDeviceConfig,
  readVpnLease,
  type AccessToken,
  type DeviceConfig,
  type VpnLease,
} from './records';
import type { AppRelease } from './versions';

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

export const DEFAULT_TIMEOUT_MS = 15_000;
export const PUBLIC_IP_TIMEOUT_MS = 8_000;
export const VPN_CALL_TIMEOUT_MS = 10_000;

export interface NuvraApiOptions {
  /** For example "https://api.nuvratv.one/v1", without a trailing slash. */
  baseUrl: string;
  appVersion: string;
  fetch: FetchFn;
  now?: () => number;
}

interface CallOptions {
  method?: 'GET' | 'POST';
  token?: string;
  body?: unknown;
  timeoutMs?: number;
}

function malformed(status: number): ApiError {
  return new ApiError(status, 'http_error', SERVER_ERROR_TEXT);
}

export class NuvraApi {
  private readonly now: () => number;

  constructor(private readonly options: NuvraApiOptions) {
    this.now = options.now ?? Date.now;
  }

  /** Sends one request and gives the parsed JSON reply (null for an empty body). */
  async call(path: string, { method = 'GET', token, body, timeoutMs = DEFAULT_TIMEOUT_MS }: CallOptions = {}): Promise<unknown> {
    const headers: Record<string, string> = {
      Accept: 'application/json',
      'X-App-Version': this.options.appVersion,
    };
    if (token !== undefined) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers['Content-Type'] = 'application/json';

    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    let status: number;
    let text: string;
    try {
      const response = await this.options.fetch(this.options.baseUrl + path, {
        method,
        headers,
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: controller.signal,
      });
      status = response.status;
      text = await response.text();
    } catch (failure) {
      throw apiErrorFromTransport(failure);
    } finally {
      clearTimeout(timer);
    }
    if (status < 200 || status > 299) throw apiErrorFromReply(status, text);
    if (text.trim() === '') return null;
    try {
      return JSON.parse(text) as unknown;
    } catch {
      throw malformed(status);
    }
  }

  async appRelease(platform: string): Promise<AppRelease | null> {
    const reply = await this.call(`/device/app-release?platform=${encodeURIComponent(platform)}`);
    if (reply === null) return null;
    const release = readAppRelease(reply);
    if (!release) throw malformed(200);
    return release;
  }

  async publicIp(token: string): Promise<{ ip: string }> {
    const reply = await this.call('/device/ip', { token, timeoutMs: PUBLIC_IP_TIMEOUT_MS });
    const ip = (reply as { ip?: unknown } | null)?.ip;
    if (typeof ip !== 'string' || ip === '') throw malformed(200);
    return { ip };
  }

  async vpnKey(token: string, body: { publicKey: string }): Promise<void> {
    await this.call('/device/vpn/key', {
      method: 'POST',
      token,
      body: { publicKey: body.publicKey },
      timeoutMs: VPN_CALL_TIMEOUT_MS,
    });
  }

  async vpnLease(token: string, serverId: string): Promise<VpnLease> {
    const reply = await this.call('/device/vpn/lease', {
      method: 'POST',
      token,
      body: { serverId },
      timeoutMs: VPN_CALL_TIMEOUT_MS,
    });
    const lease = readVpnLease(reply);
    if (!lease) throw malformed(200);
    return lease;
  }

  async deviceConfig(token: string): Promise<DeviceConfig> {
    const config = readDeviceConfig(await this.call('/device/config', { token }));
    if (!config) throw malformed(200);
    return config;
  }

  /** Trades the device's refresh token for an access token. */
  async renewToken(refreshToken: string): Promise<AccessToken> {
    const reply = await this.call('/device/token/refresh', {
      method: 'POST',
      body: { refreshToken },
    });
    const access = readAccessToken(reply, this.now());
    if (!access) throw malformed(200);
    return access;
  }
}
