// Full-screen state of the host window, for the shell's window keys and the players'
// full-screen buttons. Outside the desktop host every export is inert.
import { useEffect, useState } from 'react';

import { lookupWindow, type HostWindow } from './host';
import { runningInHost } from './installFetchBridge';

export type GetWindow = () => HostWindow | null;

/** The page-window event source that tells of resizes (entering or leaving full screen resizes). */
export interface ResizeEvents {
  addEventListener(type: 'resize', listener: () => void): void;
  removeEventListener(type: 'resize', listener: () => void): void;
}

export interface WindowControls {
  desktopWindowControls(): boolean;
  isWindowFullscreen(): boolean;
  setWindowFullscreen(on: boolean): void;
  playerFullscreen(fallback: () => void): void;
  /** Re-reads the window's real state into the cached flag. */
  refresh(): void;
}

function safeGet(getWindow: GetWindow): HostWindow | null {
  try {
    return getWindow();
  } catch {
    return null;
  }
}

/** Asks the window for its state; a failed or malformed answer is ignored. */
function queryFullscreen(win: HostWindow, onAnswer: (on: boolean) => void): void {
  let pending: Promise<unknown>;
  try {
    pending = win.isFullscreen();
  } catch {
    return;
  }
  pending.then(
    (answer) => {
      if (typeof answer === 'boolean') onAnswer(answer);
    },
    () => {},
  );
}

export function createWindowControls(getWindow: GetWindow): WindowControls {
  let fullscreen = false;

  const refresh = (): void => {
    const win = safeGet(getWindow);
    if (win) {
      queryFullscreen(win, (on) => {
        fullscreen = on;
      });
    }
  };

  const setWindowFullscreen = (on: boolean): void => {
    const win = safeGet(getWindow);
    if (!win) return;
    // Set ahead of the window so a second key press before it settles toggles back.
    fullscreen = on;
    let request: Promise<unknown>;
    try {
      request = win.setFullscreen(on);
    } catch (error) {
      request = Promise.reject(error);
    }
    request.then(refresh, refresh);
  };

  const desktopWindowControls = (): boolean => safeGet(getWindow) !== null;

  return {
    desktopWindowControls,
    isWindowFullscreen: () => fullscreen,
    setWindowFullscreen,
    playerFullscreen: (fallback) => {
      if (desktopWindowControls()) setWindowFullscreen(!fullscreen);
      else fallback();
    },
    refresh,
  };
}

/**
 * Keeps `onState` at the window's full-screen state: once now and after every resize.
 * Returns the unsubscribe function.
 */
export function watchWindowFullscreen(
  getWindow: GetWindow,
  events: ResizeEvents | null,
  onState: (on: boolean) => void,
): () => void {
  const win = safeGet(getWindow);
  if (!win) return () => {};
  const update = (): void => queryFullscreen(win, onState);
  events?.addEventListener('resize', update);
  update();
  return () => events?.removeEventListener('resize', update);
}

export interface WindowKeyEvent {
  key: string;
  repeat: boolean;
  preventDefault(): void;
}

/**
 * The shell's window keys: F11 toggles full screen (auto-repeat ignored), Escape leaves it.
 * Returns true when the key was taken, so the caller must not act on it further (for
 * Escape: must not navigate back).
 */
export function handleWindowKey(event: WindowKeyEvent, controls: WindowControls): boolean {
  if (event.key === 'F11') {
    if (!controls.desktopWindowControls()) return false;
    event.preventDefault();
    if (!event.repeat) controls.setWindowFullscreen(!controls.isWindowFullscreen());
    return true;
  }
  if (event.key === 'Escape' && controls.isWindowFullscreen()) {
    event.preventDefault();
    controls.setWindowFullscreen(false);
    return true;
  }
  return false;
}

const getHostWindow: GetWindow = () => (runningInHost ? lookupWindow() : null);

function pageWindow(): ResizeEvents | null {
  return typeof window !== 'undefined' && typeof window.addEventListener === 'function'
    ? (window as unknown as ResizeEvents)
    : null;
}

const controls = createWindowControls(getHostWindow);

if (runningInHost) {
  const events = pageWindow();
  if (events) {
    // The host may enter full screen on its own (a maximised window); resizes tell us.
    events.addEventListener('resize', controls.refresh);
    controls.refresh();
  }
}

export const desktopWindowControls = controls.desktopWindowControls;
export const isWindowFullscreen = controls.isWindowFullscreen;
export const setWindowFullscreen = controls.setWindowFullscreen;
export const playerFullscreen = controls.playerFullscreen;

export function windowKeyHandler(event: WindowKeyEvent): boolean {
  return handleWindowKey(event, controls);
}

/** The window's full-screen state for a component; false outside the host. */
export function useWindowFullscreen(): boolean {
  const [fullscreen, setFullscreen] = useState(false);
  useEffect(() => watchWindowFullscreen(getHostWindow, pageWindow(), setFullscreen), []);
  return fullscreen;
}
