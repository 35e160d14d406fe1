// Loads the services the way the desktop host's page does: with the host objects injected
// before any module runs. This file's realm ends up with a frozen Object.prototype, so it
// must stay on its own (vitest isolates each test file).
import { beforeAll, describe, expect, it, vi } from 'vitest';

const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
  if (cmd === 'http_fetch') return { status: 200, headers: [['x-via', 'host']], body: String(args?.url) };
  if (cmd === 'secure_get') return 'from-credential-store';
  return null;
});
let realFullscreen = true;
const hostWindow = {
  isFullscreen: vi.fn(async () => realFullscreen),
  setFullscreen: vi.fn(async (on: boolean) => {
    realFullscreen = on;
  }),
};
const resizeListeners: (() => void)[] = [];
const pageFetch = vi.fn(async () => new Response('page'));

type Services = {
  bridge: typeof import('./installFetchBridge');
  window: typeof import('./windowControls');
  secure: typeof import('./secure');
};
let services: Services;

beforeAll(async () => {
  const g = globalThis as Record<string, unknown>;
  g.window = {
    __NUVRA_INTERNALS__: {},
    addEventListener: (type: string, listener: () => void) => {
      if (type === 'resize') resizeListeners.push(listener);
    },
  };
  g.__NUVRA__ = { invoke, window: hostWindow };
  g.fetch = pageFetch;
  services = {
    bridge: await import('./installFetchBridge'),
    window: await import('./windowControls'),
    secure: await import('./secure'),
  };
  await new Promise((resolve) => setTimeout(resolve, 0));
});

describe('a page inside the desktop host', () => {
  it('knows it runs in the host and has frozen the shared prototype', () => {
    expect(services.bridge.runningInHost).toBe(true);
    expect(Object.isFrozen(Object.prototype)).toBe(true);
    expect(() => {
      'use strict';
      (Object.prototype as Record<string, unknown>).polluted = true;
    }).toThrow(TypeError);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it('sends http(s) fetches through http_fetch and leaves others to the page fetch', async () => {
    expect(globalThis.fetch).toBe(services.bridge.bridgedFetch);
    const res = await fetch('https://api.example.com/v1/x', { method: 'post', body: '{}' });
    expect(await res.text()).toBe('https://api.example.com/v1/x');
    expect(res.headers.get('x-via')).toBe('host');
    expect(invoke).toHaveBeenCalledWith('http_fetch', {
      url: 'https://api.example.com/v1/x',
      method: 'POST',
      headers: [],
      body: '{}',
    });
    expect(await (await fetch('/assets/local.json')).text()).toBe('page');
    expect(pageFetch).toHaveBeenCalledTimes(1);
  });

  it('learned at load that the window is already in full screen, and follows resizes', async () => {
    expect(resizeListeners).toHaveLength(1);
    expect(services.window.desktopWindowControls()).toBe(true);
    expect(services.window.isWindowFullscreen()).toBe(true);
    expect(services.window.windowKeyHandler({ key: 'Escape', repeat: false, preventDefault() {} })).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(hostWindow.setFullscreen).toHaveBeenCalledWith(false);
    expect(services.window.isWindowFullscreen()).toBe(false);
    realFullscreen = true;
    resizeListeners[0]?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(services.window.isWindowFullscreen()).toBe(true);
  });

  it('reads secure values from the host, not from web storage', async () => {
    expect(await services.secure.secure.get('nuvra.device.mac')).toBe('from-credential-store');
    expect(invoke).toHaveBeenCalledWith('secure_get', { key: 'nuvra.device.mac' });
  });
});
