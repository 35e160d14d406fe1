// The one place that reads the objects the desktop host injects into the page.
// Everything else in the interface goes through the typed functions below.

/** Invokes a host command; rejects with the host's error text (a plain string). */
export type InvokeFn = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface WindowSize {
  width: number;
  height: number;
}

/** The framework's window functions that the interface uses. */
export interface HostWindow {
  isFullscreen(): Promise<unknown>;
  setFullscreen(on: boolean): Promise<unknown>;
}

type Bag = Record<string, unknown>;

function isObject(value: unknown): value is Bag {
  return (typeof value === 'object' || typeof value === 'function') && value !== null;
}

function member(owner: unknown, key: string): unknown {
  return isObject(owner) ? owner[key] : undefined;
}

/**
 * True when `scope` has a `window` carrying the host's internals object, which the host
 * injects before any page script runs. Any exception while looking counts as "not in host".
 */
export function detectHost(scope: unknown = globalThis): boolean {
  try {
    const win = member(scope, 'window');
    return isObject(win) && member(win, '__NUVRA_INTERNALS__') != null;
  } catch {
    return false;
  }
}

/** The host's invoke function, bound to its owner, or null when the bridge object lacks one. */
export function lookupInvoke(scope: unknown = globalThis): InvokeFn | null {
  try {
    const api = member(scope, '__NUVRA__');
    const invoke = member(api, 'invoke');
    if (typeof invoke !== 'function') return null;
    return (cmd, args) => Promise.resolve(invoke.call(api, cmd, args));
  } catch {
    return null;
  }
}

/** The current window's functions, looked up afresh; null when absent or incomplete. */
export function lookupWindow(scope: unknown = globalThis): HostWindow | null {
  try {
    if (!detectHost(scope)) return null;
    const win = member(member(scope, '__NUVRA__'), 'window');
    if (!isObject(win)) return null;
    const isFullscreen = win.isFullscreen;
    const setFullscreen = win.setFullscreen;
    if (typeof isFullscreen !== 'function' || typeof setFullscreen !== 'function') return null;
    return {
      isFullscreen: () => Promise.resolve(isFullscreen.call(win)),
      setFullscreen: (on: boolean) => Promise.resolve(setFullscreen.call(win, on)),
    };
  } catch {
    return null;
  }
}

/** A progress channel of the host: passed among a command's arguments, it carries the
 *  host's messages back to the page while the command runs. */
export interface HostChannel {
  /** The value to put into the command's arguments (the host reads it as the channel). */
  readonly handle: unknown;
  listen(listener: (message: unknown) => void): void;
}

/** Makes progress channels, or null when the bridge object has no channel constructor. */
export function lookupChannel(scope: unknown = globalThis): (() => HostChannel) | null {
  try {
    const Channel = member(member(scope, '__NUVRA__'), 'Channel');
    if (typeof Channel !== 'function') return null;
    const Make = Channel as new () => { onmessage: unknown };
    return () => {
      const channel = new Make();
      return {
        handle: channel,
        listen: (listener) => {
          channel.onmessage = listener;
        },
      };
    };
  } catch {
    return null;
  }
}
