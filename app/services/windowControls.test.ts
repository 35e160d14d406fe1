import { describe, expect, it, vi } from 'vitest';

import type { HostWindow } from './host';
import {
  createWindowControls,
  desktopWindowControls,
  handleWindowKey,
  isWindowFullscreen,
  playerFullscreen,
  setWindowFullscreen,
  watchWindowFullscreen,
  type ResizeEvents,
  type WindowKeyEvent,
} from './windowControls';

/**
 * A host window whose requests settle only when the test says so, and whose real state
 * is what the test sets.
 */
function fakeWindow(initial = false) {
  let real = initial;
  const pendingSets: { on: boolean; settle: (ok: boolean) => void }[] = [];
  let queryFails = false;
  const win = {
    isFullscreen: vi.fn<HostWindow['isFullscreen']>(() =>
      queryFails ? Promise.reject('falhou') : Promise.resolve(real),
    ),
    setFullscreen: vi.fn<HostWindow['setFullscreen']>(
      (on) =>
        new Promise((resolve, reject) => {
          pendingSets.push({
            on,
            settle: (ok) => {
              if (ok) {
                real = on;
                resolve(undefined);
              } else reject('recusado');
            },
          });
        }),
    ),
  };
  return {
    win,
    pendingSets,
    setReal: (on: boolean) => {
      real = on;
    },
    failQueries: (fail: boolean) => {
      queryFails = fail;
    },
  };
}

function fakeResizeEvents() {
  const listeners = new Set<() => void>();
  const events: ResizeEvents = {
    addEventListener: (_type, listener) => void listeners.add(listener),
    removeEventListener: (_type, listener) => void listeners.delete(listener),
  };
  return { events, listeners, fire: () => listeners.forEach((l) => l()) };
}

function key(name: string, repeat = false) {
  return { key: name, repeat, preventDefault: vi.fn<() => void>() } satisfies WindowKeyEvent;
}

/** Lets every already-settled promise run its handlers. */
const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('window controls outside the host', () => {
  it.each([
    ['no window', () => null],
    [
      'a lookup that throws',
      () => {
        throw new Error('no bridge');
      },
    ],
  ])('with %s every export is inert', async (_name, getWindow) => {
    const controls = createWindowControls(getWindow);
    const fallback = vi.fn();
    expect(controls.desktopWindowControls()).toBe(false);
    controls.setWindowFullscreen(true);
    controls.refresh();
    await flush();
    expect(controls.isWindowFullscreen()).toBe(false);
    controls.playerFullscreen(fallback);
    expect(fallback).toHaveBeenCalledTimes(1);
    expect(controls.isWindowFullscreen()).toBe(false);

    const f11 = key('F11');
    expect(handleWindowKey(f11, controls)).toBe(false);
    expect(f11.preventDefault).not.toHaveBeenCalled();
    const esc = key('Escape');
    expect(handleWindowKey(esc, controls)).toBe(false);
    expect(esc.preventDefault).not.toHaveBeenCalled();
  });

  it('the page-wide controls of this (non-host) realm are inert too', () => {
    const fallback = vi.fn();
    expect(desktopWindowControls()).toBe(false);
    setWindowFullscreen(true);
    expect(isWindowFullscreen()).toBe(false);
    playerFullscreen(fallback);
    expect(fallback).toHaveBeenCalledOnce();
  });
});

describe('setWindowFullscreen inside the host', () => {
  it('answers the wanted state at once, then settles on the window’s real state', async () => {
    const host = fakeWindow();
    const controls = createWindowControls(() => host.win);
    controls.setWindowFullscreen(true);
    expect(controls.isWindowFullscreen()).toBe(true);
    expect(host.win.setFullscreen).toHaveBeenCalledWith(true);
    host.pendingSets[0]?.settle(true);
    await flush();
    expect(host.win.isFullscreen).toHaveBeenCalled();
    expect(controls.isWindowFullscreen()).toBe(true);
  });

  it('a refused request ends at the real state, not the requested one', async () => {
    const host = fakeWindow(false);
    const controls = createWindowControls(() => host.win);
    controls.setWindowFullscreen(true);
    expect(controls.isWindowFullscreen()).toBe(true);
    host.pendingSets[0]?.settle(false);
    await flush();
    expect(controls.isWindowFullscreen()).toBe(false);
  });

  it('a window function that throws instead of rejecting is handled like a refusal', async () => {
    const host = fakeWindow(false);
    host.win.setFullscreen.mockImplementation(() => {
      throw new Error('sync');
    });
    const controls = createWindowControls(() => host.win);
    expect(() => controls.setWindowFullscreen(true)).not.toThrow();
    await flush();
    expect(controls.isWindowFullscreen()).toBe(false);
  });

  it('a failed or malformed state query leaves the flag as it was', async () => {
    const host = fakeWindow(true);
    const controls = createWindowControls(() => host.win);
    controls.refresh();
    await flush();
    expect(controls.isWindowFullscreen()).toBe(true);
    host.failQueries(true);
    host.setReal(false);
    controls.refresh();
    await flush();
    expect(controls.isWindowFullscreen()).toBe(true);
    host.failQueries(false);
    host.win.isFullscreen.mockResolvedValueOnce('false');
    controls.refresh();
    await flush();
    expect(controls.isWindowFullscreen()).toBe(true);
  });

  it('overlapping requests: the flag follows the last answer to arrive', async () => {
    const host = fakeWindow(false);
    let answer!: (on: boolean) => void;
    const controls = createWindowControls(() => host.win);
    controls.setWindowFullscreen(true);
    controls.setWindowFullscreen(false);
    expect(controls.isWindowFullscreen()).toBe(false);
    host.pendingSets[1]?.settle(true); // real: false
    await flush();
    host.win.isFullscreen.mockImplementationOnce(
      () => new Promise<unknown>((resolve) => (answer = resolve)),
    );
    host.pendingSets[0]?.settle(true); // real: true; its query answers last
    await flush();
    answer(true);
    await flush();
    expect(controls.isWindowFullscreen()).toBe(true);
  });
});

describe('the window keys', () => {
  it('F11 twice before the first change settles asks for on, then off', () => {
    const host = fakeWindow();
    const controls = createWindowControls(() => host.win);
    const first = key('F11');
    const second = key('F11');
    expect(handleWindowKey(first, controls)).toBe(true);
    expect(handleWindowKey(second, controls)).toBe(true);
    expect(host.win.setFullscreen.mock.calls).toEqual([[true], [false]]);
    expect(first.preventDefault).toHaveBeenCalled();
    expect(second.preventDefault).toHaveBeenCalled();
  });

  it('holding F11 toggles once: repeats are swallowed but do nothing', () => {
    const host = fakeWindow();
    const controls = createWindowControls(() => host.win);
    handleWindowKey(key('F11'), controls);
    for (let i = 0; i < 5; i += 1) {
      const repeat = key('F11', true);
      expect(handleWindowKey(repeat, controls)).toBe(true);
      expect(repeat.preventDefault).toHaveBeenCalled();
    }
    expect(host.win.setFullscreen).toHaveBeenCalledTimes(1);
  });

  it('Escape leaves full screen when in it, and is left alone otherwise', () => {
    const host = fakeWindow();
    const controls = createWindowControls(() => host.win);
    const idle = key('Escape');
    expect(handleWindowKey(idle, controls)).toBe(false);
    expect(idle.preventDefault).not.toHaveBeenCalled();
    expect(host.win.setFullscreen).not.toHaveBeenCalled();

    controls.setWindowFullscreen(true);
    const esc = key('Escape');
    expect(handleWindowKey(esc, controls)).toBe(true);
    expect(esc.preventDefault).toHaveBeenCalled();
    expect(host.win.setFullscreen).toHaveBeenLastCalledWith(false);
    expect(controls.isWindowFullscreen()).toBe(false);
  });

  it('a full screen the host entered by itself is learned on resize, so Escape leaves it', async () => {
    const host = fakeWindow(false);
    const resize = fakeResizeEvents();
    const controls = createWindowControls(() => host.win);
    resize.events.addEventListener('resize', controls.refresh);
    host.setReal(true);
    resize.fire();
    await flush();
    expect(handleWindowKey(key('Escape'), controls)).toBe(true);
    expect(host.win.setFullscreen).toHaveBeenCalledWith(false);
  });

  it('other keys are never taken', () => {
    const controls = createWindowControls(() => fakeWindow(true).win);
    controls.setWindowFullscreen(true);
    for (const name of ['f11', 'F10', 'Enter', 'Esc']) {
      const event = key(name);
      expect(handleWindowKey(event, controls)).toBe(false);
      expect(event.preventDefault).not.toHaveBeenCalled();
    }
  });
});

describe('playerFullscreen', () => {
  it('in the host toggles the whole window and never calls the player’s own request', () => {
    const host = fakeWindow();
    const controls = createWindowControls(() => host.win);
    const fallback = vi.fn();
    controls.playerFullscreen(fallback);
    controls.playerFullscreen(fallback);
    expect(host.win.setFullscreen.mock.calls).toEqual([[true], [false]]);
    expect(fallback).not.toHaveBeenCalled();
  });
});

describe('watchWindowFullscreen (the hook’s subscription)', () => {
  it('mounted while already full screen: true after the first query, without a resize', async () => {
    const host = fakeWindow(true);
    const resize = fakeResizeEvents();
    const onState = vi.fn();
    watchWindowFullscreen(() => host.win, resize.events, onState);
    await flush();
    expect(onState.mock.calls).toEqual([[true]]);
  });

  it('follows every resize until unsubscribed, ignoring failed queries', async () => {
    const host = fakeWindow(false);
    const resize = fakeResizeEvents();
    const onState = vi.fn();
    const stop = watchWindowFullscreen(() => host.win, resize.events, onState);
    await flush();
    host.setReal(true);
    resize.fire();
    await flush();
    host.failQueries(true);
    resize.fire();
    await flush();
    expect(onState.mock.calls).toEqual([[false], [true]]);
    stop();
    expect(resize.listeners.size).toBe(0);
  });

  it('does not read the cached flag: stays at the window’s answer after a local request', async () => {
    const host = fakeWindow(false);
    const controls = createWindowControls(() => host.win);
    const onState = vi.fn();
    watchWindowFullscreen(() => host.win, fakeResizeEvents().events, onState);
    controls.setWindowFullscreen(true);
    await flush();
    expect(onState.mock.calls).toEqual([[false]]);
  });

  it('without a window subscribes to nothing and never reports', async () => {
    const resize = fakeResizeEvents();
    const onState = vi.fn();
    const stop = watchWindowFullscreen(() => null, resize.events, onState);
    await flush();
    expect(resize.listeners.size).toBe(0);
    expect(onState).not.toHaveBeenCalled();
    expect(() => stop()).not.toThrow();
  });
});
