// @vitest-environment happy-dom
// The VPN hooks rendered in a small component, over the real VPN manager and a stand-in
// for the desktop host's VPN commands. The router's focus and the catalog's profile are
// the test's to set.
import { fakeVpnHost } from '../services/fakeVpnHost.test-support';

import { act, useEffect, useLayoutEffect, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { VpnProfile } from '../core/records';
import type { VpnManager } from '../services/vpnManager';
import { VpnProvider, useVpnManager } from '../services/vpnProvider';
import { usePlayFocus, useVpnBack, useVpnHold, useVpnUp } from './useVpn';

const world = vi.hoisted(() => ({
  profile: null as VpnProfile | null,
  routeFocused: true,
  focusListeners: new Set<(focused: boolean) => void>(),
}));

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

/** What each committed render of the probe showed, in order. */
let commits: Seen[] = [];

function Probe({ seen, onBack }: { seen: { current: Seen | null }; onBack: () => void }) {
  manager = useVpnManager();
  const up = useVpnUp();
  const { focused, vpnNote } = usePlayFocus();
  useVpnBack(onBack);
  const shown = { up, focused, vpnNote };
  seen.current = shown;
  useLayoutEffect(() => {
    commits.push(shown);
  });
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
  fakeVpnHost.reset();
  Object.assign(world, { profile: null, routeFocused: true });
  commits = [];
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

/** Renders only `useVpnHold`, counting the manager's state reads that its poll makes. */
function HoldProbe({ reads }: { reads: { count: number } }) {
  const vpn = useVpnManager();
  const [counted] = useState(() => {
    const read = vpn.vpnState;
    return () => {
      reads.count += 1;
      return read();
    };
  });
  vpn.vpnState = counted;
  useVpnHold();
  return null;
}

describe('useVpnHold', () => {
  it.each([
    ['polls the state every 1 s while the profile is required', true, 5],
    ['reads nothing while the profile is not required', false, 0],
  ])('%s', async (_, isRequired, polls) => {
    world.profile = required({ required: isRequired });
    const reads = { count: 0 };
    const mount = createRoot(document.createElement('div'));
    await act(async () =>
      mount.render(
        <VpnProvider>
          <HoldProbe reads={reads} />
        </VpnProvider>,
      ),
    );
    const afterMount = reads.count;
    await pass(5_000);
    expect(reads.count - afterMount).toBe(polls);
    await act(async () => mount.unmount());
    const atUnmount = reads.count;
    await pass(5_000);
    expect(reads.count).toBe(atUnmount);
  });
});

describe('useVpnUp', () => {
  it('is true from the first render when the tunnel is already up', async () => {
    const firsts: boolean[] = [];
    function First() {
      firsts.push(useVpnUp());
      return null;
    }
    function Grabber() {
      manager = useVpnManager();
      return null;
    }
    const mount = createRoot(document.createElement('div'));
    const tree = (show: boolean) => (
      <VpnProvider>
        <Grabber />
        {show ? <First /> : null}
      </VpnProvider>
    );
    await act(async () => mount.render(tree(false)));
    await act(async () => {
      await ensureVpn(required({ required: false }));
    });
    await act(async () => mount.render(tree(true)));
    expect(firsts[0]).toBe(true);
    await act(async () => {
      await downVpn();
    });
    await act(async () => mount.unmount());
  });

  it('turns true 1.5 s after the tunnel came up (its poll), and false within 1.5 s of it going down', async () => {
    const probe = await render();
    expect(probe.seen()?.up).toBe(false);
    await act(async () => {
      await ensureVpn(required({ required: false }));
    });
    expect(probe.seen()?.up).toBe(false);
    await pass(1_499);
    expect(probe.seen()?.up).toBe(false);
    await pass(1);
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

    fakeVpnHost.upError = 'falha ao subir a VPN';
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_000);
    expect(probe.seen()).toMatchObject({
      focused: false,
      vpnNote: 'A VPN do servidor não respondeu — reconectando…',
    });

    fakeVpnHost.upError = null;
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

  it("a screen that never had the router's focus is not focused", async () => {
    world.profile = required({ required: false });
    world.routeFocused = false;
    const probe = await render();
    expect(probe.seen()?.focused).toBe(false);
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

describe('a profile turning required', () => {
  it.each([
    ['with its tunnel up: no committed render holds, and nothing comes back', true, { focused: true, vpnNote: null }],
    ['with no tunnel: every committed render holds, from the first', false, { focused: false, vpnNote: 'Conectando a VPN do servidor…' }],
  ])('%s', async (_, tunnelUp, shown) => {
    const back = vi.fn();
    world.profile = required({ required: false });
    const probe = await render(back);
    if (tunnelUp) {
      await act(async () => {
        await ensureVpn(world.profile);
      });
    }
    // Long enough for the copy taken at mount to be old; nothing polls the hold meanwhile.
    await pass(5_000);
    commits = [];
    world.profile = required();
    await probe.rerender(back);
    await pass(100);
    expect(commits.length).toBeGreaterThan(0);
    expect(commits.map(({ focused, vpnNote }) => ({ focused, vpnNote }))).toEqual(commits.map(() => shown));
    expect(back).not.toHaveBeenCalled();
  });
});

describe('the polls', () => {
  it('commit no render while the state they find stays the same', async () => {
    world.profile = required();
    const probe = await render();
    await act(async () => {
      await ensureVpn(world.profile);
    });
    await pass(1_500);
    expect(probe.seen()).toMatchObject({ up: true, focused: true });
    commits = [];
    await pass(10_000);
    expect(commits).toEqual([]);
  });
});
