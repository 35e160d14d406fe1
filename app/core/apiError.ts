// The service client's one error type. Its `name` stays "Error", so its string form is
// "Error: <message>", the form the VPN manager keeps as its error text.

export const TOO_MANY_REQUESTS_TEXT = 'Muitas tentativas. Aguarde um pouco.';
export const SERVER_ERROR_TEXT = 'Erro no servidor. Tente de novo.';

/** Machine codes of failures that never reached an HTTP answer. */
export type TransportCode = 'tls_pin' | 'clock' | 'timeout' | 'network';

export class ApiError extends Error {
  /** HTTP status; 0 when no answer arrived. */
  readonly status: number;
  /** The reply's "error" field, "http_error", or a `TransportCode`. */
  readonly code: string;

  constructor(status: number, code: string, message: string) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

function defaultMessage(status: number): string {
  return status === 429 ? TOO_MANY_REQUESTS_TEXT : SERVER_ERROR_TEXT;
}

function field(value: unknown, key: string): string | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const found = (value as Record<string, unknown>)[key];
  return typeof found === 'string' ? found : undefined;
}

/** The error for an HTTP answer outside 2xx; `body` is the reply text (JSON or not). */
export function apiErrorFromReply(status: number, body: string): ApiError {
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(body);
  } catch {
    // Not JSON: the defaults below apply.
  }
  return new ApiError(
    status,
    field(parsed, 'error') ?? 'http_error',
    field(parsed, 'message') ?? defaultMessage(status),
  );
}

// The host's pinned transport opens its certificate failures with this text.
const PIN_FAILURE_PREFIX = 'tls: o certificado da API';
// A certificate outside its validity dates almost always means the device clock is wrong.
const CLOCK_HINTS = [/certificate has expired/i, /not yet valid/i, /certificate is not yet/i];
const TIMEOUT_HINT = 'tempo esgotado';

/** Classifies a failure of fetch itself (no HTTP answer). */
export function transportCode(failure: unknown): TransportCode {
  if (typeof failure === 'object' && failure !== null) {
    const { name, message } = failure as { name?: unknown; message?: unknown };
    if (name === 'AbortError' || name === 'TimeoutError') return 'timeout';
    const text = typeof message === 'string' ? message : '';
    if (text.startsWith(PIN_FAILURE_PREFIX)) return 'tls_pin';
    if (CLOCK_HINTS.some((hint) => hint.test(text))) return 'clock';
    if (text.includes(TIMEOUT_HINT)) return 'timeout';
  }
  return 'network';
}

export function apiErrorFromTransport(failure: unknown): ApiError {
  return new ApiError(0, transportCode(failure), SERVER_ERROR_TEXT);
}

/** The service refuses the VPN for this device or server. */
export function isVpnDenied(failure: unknown): boolean {
  return (
    failure instanceof ApiError &&
    (failure.status === 403 || failure.code === 'vpn_denied' || failure.code === 'vpn_unavailable')
  );
}

/** The access token is no longer accepted and a fresh one may succeed. */
export function isTokenExpired(failure: unknown): boolean {
  return failure instanceof ApiError && failure.status === 401 && failure.code === 'token_expired';
}
