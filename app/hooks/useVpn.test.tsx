// @vitest-environment happy-dom
// The VPN hooks rendered in a small component, over the real VPN manager and a stand-in
// for the desktop host's VPN commands. The router's focus and the catalog's profile are
// the test's to set.
import { act, useEffect, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { VpnProfile } from '../core/records';
import type { VpnManager } from '../services/vpnManager';
import { VpnProvider, useVpnManager } from '../services/vpnProvider';
import { usePlayFocus, useVpnBack, useVpnUp } from './useVpn';

const world = vi.hoisted(() => {
  const state = {
    /** The host's answer to `vpn_up`: null succeeds, a text fails with it. */
    upError: null as string | null,
    tunnel: false,
    profile: null as VpnProfile | null,
    routeFocused: true,
    focusListeners: new Set<(focused: boolean) => void>(),
  };
  // The host injects its objects before any page script runs.
  const scope = globalThis as unknown as Record<string, unknown>;
  (scope.window as Record<string, unknown>).__NUVRA_INTERNALS__ = {};
  scope.__NUVRA__ = {
    invoke: async (cmd: string): Promise<unknown> => {
      switch (cmd) {
        case 'vpn_prepare':
        case 'vpn_consented':
          return true;
        case 'vpn_up':
          if (state.upError !== null) throw state.upError;
          state.tunnel = true;
          return null;
        case 'vpn_down':
          state.tunnel = false;
          return null;
        case 'vpn_status':
          return state.tunnel ? 'up' : 'down';
        case 'vpn_handshake_age':
          return state.tunnel ? 1 : -1;
        default:
          throw `Command ${cmd} not found`;
      }
    },
  };
  return state;
});

vi.mock('../services/catalog', () => ({
  useCatalog: () => ({ vpnProfile: world.profile }),
}));

// The router's focus as the test sets it: the effect runs on focus and is cleaned up on blur.
vi.mock('expo-router', () => ({
  useFocusEffect: (effect: () => undefined | (() => void)) => {
    const [focused, setFocused] = useState(world.routeFocused);
    useEffect(() => {
      world.focusListeners.add(setFocused);
      return () => {
        world.focusListeners.delete(setFocused);
      };
    }, []);
    useEffect(() => (focused ? effect() : undefined), [focused, effect]);
  },
}));

const required = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'wireguard',
  required: true,
  label: 'WG',
  config: '[Interface]\nPrivateKey = k\n',
  ...over,
});

interface Seen {
  up: boolean;
  focused: boolean;
  vpnNote: string | null;
}

/** The manager the provider made for the mounted probe. */
let manager: VpnManager | null = null;

function Probe({ seen, onBack }: { seen: { current: Seen | null }; onBack: () => void }) {
  manager = useVpnManager();
  const up = useVpnUp();
  const { focused, vpnNote } = usePlayFocus();
  useVpnBack(onBack);
  seen.current = { up, focused, vpnNote };
  return null;
}

let root: Root | null = null;

async function render(onBack: () => void = () => {}) {
  const seen: { current: Seen | null } = { current: null };
  root ??= createRoot(document.createElement('div'));
  const mount = root;
  const tree = (back: () => void) => (
    <VpnProvider>
      <Probe seen={seen} onBack={back} />
    </VpnProvider>
  );
  await act(async () => mount.render(tree(onBack)));
  return {
    seen: () => seen.current,
    rerender: (next: () => void) => act(async () => mount.render(tree(next))),
  };
}

const ensureVpn = (profile: VpnProfile | null) => manager?.ensureVpn(profile);
const downVpn = () => manager?.downVpn();

/** Lets the manager and the hooks' polls run for `ms` of fake time. */
const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const setRouteFocus = (focused: boolean) =>
  act(async () => {
    world.routeFocused = focused;
    for (const listener of world.focusListeners) listener(focused);
  });

beforeEach(() => {
  vi.useFakeTimers();
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  Object.assign(world, { upError: null, tunnel: false, profile: null, routeFocused: true });
});

afterEach(async () => {
  await act(async () => {
    void downVpn();
    await vi.advanceTimersByTimeAsync(0);
  });
  await act(async () => root?.unmount());
  root = null;
  manager = null;
  vi.useRealTimers();
});

describe('useVpnUp', () => {
  it('turns true within 1.5 s of the tunnel coming up, and false within 1.5 s of it going down', async () => {
    const probe = await render();
    expect(probe.seen()?.up).toBe(false);
    await act(async () => {
      await ensureVpn(required({ required: false }));
    });
    expect(probe.seen()?.up).toBe(false);
    await pass(1_500);
    expect(probe.seen()?.up).toBe(true);
    await act(async () => {
      await downVpn();
    });
    await pass(1_500);
    expect(probe.seen()?.up).toBe(false);
  });
});

describe('usePlayFocus', () => {
  it('holds a focused player while the required tunnel is not up, with the text of the state', async () => {
    world.profile = required();
    const probe = await render();
    expect(probe.seen()).toMatchObject({ focused: false, vpnNote: 'Conectando a VPN do servidor…' });

    world.upError = 'falha ao subir a VPN';
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_000);
    expect(probe.seen()).toMatchObject({
      focused: false,
      vpnNote: 'A VPN do servidor não respondeu — reconectando…',
    });

    world.upError = null;
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_000);
    expect(probe.seen()).toMatchObject({ focused: true, vpnNote: null });

    await setRouteFocus(false);
    expect(probe.seen()?.focused).toBe(false);
    await setRouteFocus(true);
    expect(probe.seen()?.focused).toBe(true);
  });

  it('a profile that is not required holds nothing, whatever the tunnel', async () => {
    world.profile = required({ required: false });
    const probe = await render();
    expect(probe.seen()).toMatchObject({ up: false, focused: true, vpnNote: null });
  });
});

describe('useVpnBack', () => {
  it('calls the latest callback once each time the hold ends, and never while nothing held', async () => {
    const first = vi.fn();
    const latest = vi.fn();
    const probe = await render(first);
    await pass(3_000);
    expect(first).not.toHaveBeenCalled();

    world.profile = required();
    await probe.rerender(first);
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_000);
    expect(first).toHaveBeenCalledTimes(1);
    await pass(5_000);
    expect(first).toHaveBeenCalledTimes(1);

    await act(async () => {
      await downVpn();
    });
    await pass(1_000);
    await probe.rerender(latest);
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_000);
    expect(first).toHaveBeenCalledTimes(1);
    expect(latest).toHaveBeenCalledTimes(1);
  });
});
