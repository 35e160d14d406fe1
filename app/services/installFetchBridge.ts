// Loaded for its side effect by the root layout, before any screen renders: inside the
// desktop host every http(s) fetch of the page goes out through the host's `http_fetch`
// command (which applies the network rules), never through the web view's own stack.
import { detectHost, lookupInvoke, type InvokeFn } from './host';

/**
 * http(s) host names that the web-view layer serves itself and that must stay with the
 * page's own fetch. Our layer has none: assets come from the custom scheme nuvra://app and
 * commands travel over a script message handler, neither of which is an http(s) address.
 * Listing a name here would let page requests to it skip the host's network rules, so a
 * backend that maps its protocols onto http(s) hosts must add exactly those hosts.
 */
export const FRAMEWORK_INTERNAL_HOSTS: readonly string[] = [];

export const NO_NATIVE_FETCH_TEXT = 'sem fetch nativo para delegar';
export const ABORTED_TEXT = 'A requisição foi cancelada.';
export const NO_HOST_INVOKE_TEXT = 'sem ponte do host para http_fetch';
export const BAD_HOST_REPLY_TEXT = 'resposta inválida do host para http_fetch';

const NULL_BODY_STATUSES: ReadonlySet<number> = new Set([204, 205, 304]);
const BRIDGED_SCHEME = /^https?:\/\//i;

type FetchInput = RequestInfo | URL;
type FetchInit = RequestInit;
export type FetchFn = (input: FetchInput, init?: FetchInit) => Promise<Response>;

export function isBridged(
  url: string,
  internalHosts: readonly string[] = FRAMEWORK_INTERNAL_HOSTS,
): boolean {
  if (!BRIDGED_SCHEME.test(url)) return false;
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  return !internalHosts.includes(host);
}

/** Any shape a fetch init accepts for headers, as [name, value] pairs. */
export function headerPairs(headers: unknown): unknown[] {
  if (headers === undefined || headers === null || headers === '') return [];
  if (Array.isArray(headers)) return headers;
  if (typeof headers === 'object' || typeof headers === 'function') {
    const withForEach = headers as { forEach?: unknown };
    if (typeof withForEach.forEach === 'function') {
      const pairs: unknown[] = [];
      (withForEach.forEach as (cb: (value: unknown, key: unknown) => void) => void).call(
        headers,
        (value, key) => {
          pairs.push([key, value]);
        },
      );
      return pairs;
    }
    return Object.entries(headers as Record<string, unknown>);
  }
  return [];
}

function abortError(): DOMException {
  return new DOMException(ABORTED_TEXT, 'AbortError');
}

function isRequest(input: unknown): input is Request {
  return typeof Request !== 'undefined' && input instanceof Request;
}

function urlText(input: FetchInput): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.toString();
  return (input as Request).url;
}

interface HostResponseRecord {
  status: number;
  headers: [string, string][];
  body: string;
}

function isPair(value: unknown): value is [string, string] {
  return (
    Array.isArray(value) &&
    value.length === 2 &&
    typeof value[0] === 'string' &&
    typeof value[1] === 'string'
  );
}

function readRecord(value: unknown): HostResponseRecord {
  if (typeof value !== 'object' || value === null) throw new TypeError(BAD_HOST_REPLY_TEXT);
  const { status, headers, body } = value as Record<string, unknown>;
  if (typeof status !== 'number' || !Number.isInteger(status)) {
    throw new TypeError(BAD_HOST_REPLY_TEXT);
  }
  if (typeof body !== 'string') throw new TypeError(BAD_HOST_REPLY_TEXT);
  if (headers === undefined || headers === null) return { status, headers: [], body };
  if (!Array.isArray(headers) || !headers.every(isPair)) throw new TypeError(BAD_HOST_REPLY_TEXT);
  return { status, headers, body };
}

/** Waits for `call`, or rejects with a fresh AbortError as soon as `signal` aborts. */
async function untilAborted<T>(call: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return call;
  let onAbort: (() => void) | undefined;
  const aborted = new Promise<never>((_, reject) => {
    onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
  });
  try {
    return await Promise.race([call, aborted]);
  } finally {
    if (onAbort) signal.removeEventListener('abort', onAbort);
  }
}

/**
 * A fetch with the standard calling shape that sends http(s) requests through the host's
 * `http_fetch` and hands every other URL to `pageFetch` untouched.
 */
export function createBridgedFetch(
  invoke: InvokeFn | null,
  pageFetch: FetchFn | null,
  internalHosts: readonly string[] = FRAMEWORK_INTERNAL_HOSTS,
): FetchFn {
  return async function bridgedFetch(input: FetchInput, init?: FetchInit): Promise<Response> {
    const url = urlText(input);
    if (!isBridged(url, internalHosts)) {
      if (!pageFetch) throw new Error(NO_NATIVE_FETCH_TEXT);
      return pageFetch(input, init);
    }
    // A null init means "no options", as for the standard fetch.
    const options: FetchInit = init ?? {};
    const method = String(options.method ?? 'GET').toUpperCase();
    const headers = headerPairs(options.headers);
    const body =
      options.body === undefined || options.body === null ? undefined : String(options.body);
    const signal = options.signal ?? (isRequest(input) ? input.signal : undefined);
    if (signal?.aborted) throw abortError();
    if (!invoke) throw new TypeError(NO_HOST_INVOKE_TEXT);

    const args: Record<string, unknown> = { url, method, headers };
    if (body !== undefined) args.body = body;

    let reply: unknown;
    try {
      reply = await untilAborted(invoke('http_fetch', args), signal);
    } catch (error) {
      if (typeof error === 'string') throw new TypeError(error);
      throw error;
    }
    const record = readRecord(reply);
    return new Response(NULL_BODY_STATUSES.has(record.status) ? null : record.body, {
      status: record.status,
      headers: record.headers,
    });
  };
}

export interface FetchBridgeInstall {
  runningInHost: boolean;
  bridgedFetch: FetchFn;
}

/**
 * The load-time work, against an explicit global scope so it can be exercised in tests.
 * Freezing the shared prototype stops any later script from planting properties that every
 * object of the page would inherit (prototype pollution); it is done only inside the host.
 */
export function installFetchBridge(
  scope: typeof globalThis,
  freezePrototype: () => void = () => Object.freeze(Object.prototype),
): FetchBridgeInstall {
  const inHost = detectHost(scope);
  if (inHost) freezePrototype();
  const invoke = lookupInvoke(scope);
  let pageFetch: FetchFn | null = null;
  if (inHost && invoke) {
    const current: unknown = scope.fetch;
    pageFetch = typeof current === 'function' ? (current as FetchFn).bind(scope) : null;
  }
  const bridged = createBridgedFetch(invoke, pageFetch);
  if (inHost && invoke) {
    try {
      scope.fetch = bridged as typeof fetch;
    } catch {
      // A page whose fetch cannot be replaced keeps its own.
    }
  }
  return { runningInHost: inHost, bridgedFetch: bridged };
}

const installed = installFetchBridge(globalThis);

/** Whether the page runs inside the desktop host; fixed at first load. */
export const runningInHost: boolean = installed.runningInHost;

export const bridgedFetch: FetchFn = installed.bridgedFetch;
