// @vitest-environment happy-dom
// The VPN gate and the status badge over the real VPN manager and public-address store, with
// a stand-in for the host's VPN commands and fake timers. The view primitives are plain
// elements that carry their flattened style, and the session, store and catalog are the
// test's to set. (The exported page in Chromium is tested in e2e/vpnGate.test.ts.)
import { FAKE_HOST_KEY, fakeVpnHost } from '../services/fakeVpnHost.test-support';

import fc from 'fast-check';
import { act, useLayoutEffect, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { VpnProfile } from '../core/records';
import { FakeNativeVpn } from '../services/fakeNativeVpn.test-support';
import type { NativeVpn } from '../services/nativeVpn';
import { profileKey, type VpnManager } from '../services/vpnManager';
import type { IpStore } from '../services/publicIp';
import { VpnProvider, usePublicIp, useVpnManager } from '../services/vpnProvider';
import { StatusBadge } from './StatusBadge';
import { gateIdentity, REMEMBER_LABEL, VpnGate } from './VpnGate';

const world = vi.hoisted(() => ({
  /**
   * The host's VPN commands when a test brings its own, null outside the desktop host;
   * undefined for the stand-in behind the page's bridge.
   */
  native: undefined as NativeVpn | null | undefined,
  profile: null as VpnProfile | null,
  hydrated: true,
  badge: true,
  /** The session's objects; a test may replace them to see the gate follow. */
  session: null as unknown as Record<string, unknown>,
  prefs: { vpnAuto: 'ask', statusBadge: true } as Record<string, unknown>,
  logged: true,
  activated: true,
  pathname: '/',
  width: 1280,
  resumeListeners: new Set<(state: string) => void>(),
  dispatch: (() => {}) as (action: unknown) => void,
  toast: (() => {}) as (message: string, kind?: string) => void,
  publicIp: (async () => ({ ip: '203.0.113.7' })) as (token: string) => Promise<{ ip: string }>,
  vpnKey: (async () => undefined) as (token: string, body: unknown) => Promise<unknown>,
  vpnLease: (async () => ({})) as (token: string, serverId: string) => Promise<unknown>,
}));

vi.mock('react-native', async () => {
  const flatten = (style: unknown): Record<string, unknown> =>
    Array.isArray(style) ? Object.assign({}, ...style.map(flatten)) : ((style as Record<string, unknown>) ?? {});
  return {
    StyleSheet: { create: <T,>(styles: T): T => styles, flatten },
    View: (props: { style?: unknown; testID?: string; pointerEvents?: string; children?: ReactNode }) => (
      <div data-testid={props.testID} data-pointer-events={props.pointerEvents} data-style={JSON.stringify(flatten(props.style))}>
        {props.children}
      </div>
    ),
    AppState: {
      addEventListener: (type: string, listener: (state: string) => void) => {
        if (type !== 'change') return { remove: () => {} };
        world.resumeListeners.add(listener);
        return { remove: () => world.resumeListeners.delete(listener) };
      },
    },
    useWindowDimensions: () => ({ width: world.width, height: 720 }),
  };
});
vi.mock('../services/nativeVpn', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../services/nativeVpn')>();
  return {
    ...actual,
    loadNative: () => (world.native === undefined ? actual.loadNative() : { native: world.native, error: null }),
  };
});
vi.mock('react-native-safe-area-context', () => ({ useSafeAreaInsets: () => ({ top: 10, left: 0, right: 0, bottom: 0 }) }));
vi.mock('expo-router', () => ({ usePathname: () => world.pathname }));
vi.mock('./Txt', () => ({
  Txt: ({ style, children }: { style?: unknown; children?: ReactNode }) => (
    <span data-style={JSON.stringify(style ?? {})}>{children}</span>
  ),
}));
vi.mock('./Icon', () => ({ Icon: () => null }));
vi.mock('./Btn', () => ({
  Btn: ({ label, onPress, style }: { label: string; onPress: () => void; style?: unknown }) => (
    <button onClick={onPress} data-style={JSON.stringify(style)}>
      {label}
    </button>
  ),
}));
vi.mock('./Focusable', () => ({
  Focusable: (props: {
    onPress: () => void;
    accessibilityState: { checked: boolean };
    accessibilityLabel: string;
    style?: unknown;
    children?: ReactNode;
  }) => (
    <div
      role="checkbox"
      aria-label={props.accessibilityLabel}
      aria-checked={props.accessibilityState.checked}
      data-style={JSON.stringify(props.style)}
      onClick={props.onPress}
    >
      {props.children}
    </div>
  ),
}));
vi.mock('./BottomSheet', () => ({
  BottomSheet: (props: {
    visible: boolean;
    title: string;
    onClose: () => void;
    preferredClose: boolean;
    footer: ReactNode;
    children: ReactNode;
  }) =>
    props.visible ? (
      <section aria-label={props.title} data-preferred-close={String(props.preferredClose)}>
        <button onClick={props.onClose}>Fechar</button>
        {props.children}
        {props.footer}
      </section>
    ) : null,
}));
vi.mock('../services/appStore', () => ({
  useApp: () => ({
    state: { hydrated: world.hydrated, logged: world.logged, prefs: world.prefs },
    dispatch: world.dispatch,
    toast: world.toast,
  }),
}));
vi.mock('../services/catalog', () => ({ useCatalog: () => ({ vpnProfile: world.profile }) }));
vi.mock('../services/session', () => ({ useSession: () => ({ ...world.session, activated: world.activated }) }));

/** Session objects whose calls reach the test's `world`; `tag` names the token they use. */
function sessionObjects(tag: string) {
  return {
    auth: { call: <T,>(fn: (token: string) => Promise<T>) => fn(tag) },
    api: {
      publicIp: (token: string) => world.publicIp(token),
      vpnKey: (token: string, body: unknown) => world.vpnKey(token, body),
      vpnLease: (token: string, serverId: string) => world.vpnLease(token, serverId),
    },
    reloadConfig: async () => undefined,
  };
}

const plain = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'wireguard',
  required: false,
  label: 'WG Lab',
  config: '[Interface]\nPrivateKey = k\n',
  ...over,
});

let manager: VpnManager | null = null;
let ips: IpStore | null = null;
function Grab() {
  manager = useVpnManager();
  ips = usePublicIp();
  return null;
}

let root: Root | null = null;
const tree = () => (
  <VpnProvider>
    <Grab />
    <VpnGate />
    {world.badge ? <StatusBadge /> : null}
  </VpnProvider>
);
const render = () =>
  act(async () => {
    root ??= createRoot(document.body.appendChild(document.createElement('div')));
    root.render(tree());
  });
const rerender = render;
const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const press = (text: string) =>
  act(async () => {
    const target = Array.from(document.querySelectorAll('button, [role="checkbox"]')).find(
      (e) => e.textContent === text || e.getAttribute('aria-label') === text,
    );
    if (!target) throw new Error(`nothing to press: ${text}`);
    (target as HTMLElement).click();
    await vi.advanceTimersByTimeAsync(0);
  });
const sheetShown = () => document.querySelector('section[aria-label="Este servidor usa VPN"]') !== null;
const state = () => manager?.vpnState().state;
const upCalls = () => fakeVpnHost.calls.filter((c) => c === 'vpn_up').length;
const appState = (next: string) =>
  act(async () => {
    for (const listener of world.resumeListeners) listener(next);
    await vi.advanceTimersByTimeAsync(0);
  });
const resume = () => appState('active');

let dispatch = vi.fn();
let toast = vi.fn();
let publicIp = vi.fn(async () => ({ ip: '203.0.113.7' }));

beforeEach(() => {
  vi.useFakeTimers();
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  fakeVpnHost.reset();
  dispatch = vi.fn();
  toast = vi.fn();
  publicIp = vi.fn(async () => ({ ip: fakeVpnHost.tunnel ? '198.51.100.20' : '203.0.113.7' }));
  Object.assign(world, {
    native: undefined,
    profile: null,
    hydrated: true,
    badge: true,
    session: sessionObjects('acc'),
    prefs: { vpnAuto: 'ask', statusBadge: true },
    logged: true,
    activated: true,
    pathname: '/',
    width: 1280,
    dispatch,
    toast,
    publicIp,
  });
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  manager = null;
  ips = null;
  await act(() => vi.advanceTimersByTimeAsync(0));
  vi.useRealTimers();
});

const managed = (serverId: string, publicKey: string, over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'nuvra',
  required: false,
  label: 'VPN SP',
  serverId,
  node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 },
  publicKey,
  config: '[Interface]\nAddress = 10.7.0.2/32\n',
  ...over,
});
const sheetText = () => document.querySelector('section')?.textContent ?? '';
const styleOf = (element: Element | null | undefined) => JSON.parse(element?.getAttribute('data-style') ?? '{}');

describe('VpnGate', () => {
  beforeEach(() => {
    // The badge reads addresses of its own; the gate's tests count only the gate's.
    world.badge = false;
  });

  it('"ask": the sheet asks; "Conectar" with remember on stores "always", reads the direct address, brings the tunnel up and says so', async () => {
    world.profile = plain();
    publicIp.mockRejectedValue(new Error('sem rede'));
    await render();
    expect(sheetShown()).toBe(true);
    expect(sheetText()).toContain(
      'O servidor desta lista oferece a VPN WG Lab. Conectar faz todo o tráfego do aplicativo passar por ela.',
    );
    expect(document.querySelector('section')?.getAttribute('data-preferred-close')).toBe('false');
    expect(upCalls()).toBe(0);
    await press('Conectar');
    expect(dispatch).toHaveBeenCalledWith({ type: 'SET_PREFS', prefs: { vpnAuto: 'always' } });
    await pass(20_000);
    // The answer reads once, and so does the accepted profile's own pass: one try each.
    expect(publicIp.mock.calls).toEqual([['acc'], ['acc']]);
    expect(state()).toBe('no-ar');
    expect(toast).toHaveBeenCalledWith('VPN conectada: WG Lab', 'ok');
    expect(sheetShown()).toBe(false);
  });

  it.each([
    ['without a label, up', null, true, 'VPN conectada: servidor', 'ok'],
    ['refused at the prompt', 'WG Lab', false, 'Não foi possível conectar a VPN', 'err'],
  ] as const)('"Conectar" with remember off, %s: no preference stored, its toast', async (_, label, consent, text, kind) => {
    world.profile = plain({ label });
    world.activated = false;
    fakeVpnHost.consent = consent;
    await render();
    if (label === null) expect(sheetText()).toContain('oferece a VPN do provedor.');
    await press('Lembrar desta escolha');
    expect(document.querySelector('[role="checkbox"]')?.getAttribute('aria-checked')).toBe('false');
    await press('Conectar');
    await pass(100);
    expect(dispatch).not.toHaveBeenCalled();
    expect(publicIp).not.toHaveBeenCalled();
    expect(toast).toHaveBeenCalledExactlyOnceWith(text, kind);
  });

  it('"Conectar" while the device key is being registered shows no toast; the service calls go through the session', async () => {
    const vpnKey = vi.fn(async () => undefined);
    world.vpnKey = vpnKey;
    world.profile = managed('s1', 'b2xkLWtleQ==');
    await render();
    await press('Conectar');
    await pass(100);
    expect(state()).toBe('preparando');
    expect(vpnKey).toHaveBeenCalledExactlyOnceWith('acc', { publicKey: FAKE_HOST_KEY });
    expect(toast).not.toHaveBeenCalled();
  });

  it.each([
    ['"Agora não" with remember on', 'Agora não', true],
    ['"Agora não" with remember off', 'Agora não', false],
    ['closing the sheet', 'Fechar', false],
  ] as const)('%s: no tunnel, the sheet does not come back for the profile', async (_, answer, remember) => {
    world.profile = plain();
    await render();
    if (!remember) await press('Lembrar desta escolha');
    await press(answer);
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe('sem-perfil');
    expect(upCalls()).toBe(0);
    if (remember) {
      expect(dispatch).toHaveBeenCalledExactlyOnceWith({ type: 'SET_PREFS', prefs: { vpnAuto: 'never' } });
      expect(toast).toHaveBeenCalledExactlyOnceWith(
        'Não vamos perguntar de novo. Para mudar, vá em Ajustes › VPN do servidor.',
        'warn',
      );
    } else {
      expect(dispatch).not.toHaveBeenCalled();
      expect(toast).not.toHaveBeenCalled();
    }
    await rerender();
    expect(sheetShown()).toBe(false);
  });

  it.each([
    ['"never" with a profile that is not required', plain(), 'never', false],
    ['"never" with a required profile', plain({ required: true }), 'never', true],
    ['"ask" with a required profile', plain({ required: true }), 'ask', true],
    ['"always"', plain(), 'always', true],
  ] as const)('%s: no sheet, tunnel up %s, the direct address read first only then', async (_, profile, vpnAuto, up) => {
    world.profile = profile;
    world.prefs = { vpnAuto, statusBadge: true };
    await render();
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe(up ? 'no-ar' : 'sem-perfil');
    expect(publicIp).toHaveBeenCalledTimes(up ? 1 : 0);
  });

  it.each([
    ['a required profile', plain({ required: true })],
    ['a profile to ask about', plain()],
  ])('does nothing before the stored state is loaded, for %s', async (_, profile) => {
    world.profile = profile;
    world.hydrated = false;
    await render();
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe('desligada');
  });

  it('the answer belongs to the server and node, not to the device key; another server asks again', async () => {
    expect(gateIdentity(managed('s1', 'a'))).toBe('nuvra|s1|gru1');
    expect(gateIdentity({ kind: 'nuvra', required: false })).toBe('nuvra||');
    expect(gateIdentity(plain({ config: 'C' }))).toBe('C');
    expect(gateIdentity({ kind: 'openvpn', required: false })).toBeNull();
    expect(gateIdentity(null)).toBeNull();

    world.profile = managed('s1', 'a');
    await render();
    await press('Agora não');
    world.profile = managed('s1', 'b');
    await rerender();
    expect(sheetShown()).toBe(false);
    world.profile = managed('s2', 'b');
    await rerender();
    expect(sheetShown()).toBe(true);
    await press('Fechar');
    expect(sheetShown()).toBe(false);
  });

  it('a profile of another kind without configuration text is not asked about', async () => {
    world.profile = { kind: 'openvpn', required: false, label: 'OVPN' };
    await render();
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe('nao-suportada');
  });

  it('reads no address while the session is not activated', async () => {
    world.profile = plain({ required: true });
    world.activated = false;
    await render();
    await pass(5_000);
    expect(state()).toBe('no-ar');
    expect(publicIp).not.toHaveBeenCalled();
  });

  it('while the sheet asks about a new profile the tunnel that is up stays up; "Agora não" takes it down', async () => {
    world.profile = plain();
    await render();
    await press('Conectar');
    await pass(100);
    expect(state()).toBe('no-ar');
    world.profile = plain({ config: 'other', label: 'Outro' });
    await rerender();
    await pass(100);
    expect(sheetShown()).toBe(true);
    expect(state()).toBe('no-ar');
    expect(fakeVpnHost.tunnel).toBe(true);
    await press('Agora não');
    await pass(100);
    expect(fakeVpnHost.tunnel).toBe(false);
  });

  it('after the helper died, a refused prompt for a new profile leaves no tunnel, and the accepted one asks again', async () => {
    world.profile = plain();
    world.prefs = { vpnAuto: 'always', statusBadge: true };
    await render();
    await pass(100);
    expect(state()).toBe('no-ar');
    // The helper dies with its tunnel; nothing tells the manager until a prompt is answered.
    fakeVpnHost.loseHelper();
    fakeVpnHost.consent = false;
    world.profile = plain({ config: 'other', label: 'Outro' });
    await rerender();
    await pass(100);
    expect(state()).toBe('sem-consentimento');
    expect(manager?.vpnTunnel().live).toBe(false);
    fakeVpnHost.consent = true;
    world.profile = plain();
    await rerender();
    await pass(100);
    expect(fakeVpnHost.calls.filter((c) => c === 'vpn_prepare')).toHaveLength(3);
    expect(state()).toBe('no-ar');
    expect(fakeVpnHost.tunnel).toBe(true);
  });

  it('a new profile that is asked about stops waiting for a late consent to the one before', async () => {
    world.profile = plain();
    fakeVpnHost.consent = 'never';
    fakeVpnHost.linked = false;
    await render();
    await press('Conectar');
    await pass(120_000);
    expect(state()).toBe('sem-consentimento');
    world.profile = plain({ config: 'other' });
    await rerender();
    fakeVpnHost.linked = true;
    await pass(60_000);
    expect(upCalls()).toBe(0);
  });

  it('its direct-address read that overlaps the tunnel coming up is dropped', async () => {
    let answer: (ip: { ip: string }) => void = () => {};
    publicIp.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    world.profile = plain({ required: true });
    await render();
    await pass(100);
    expect(state()).toBe('no-ar');
    await act(async () => answer({ ip: '203.0.113.7' }));
    expect(ips?.ipState()).toEqual({ direto: null, viaVpn: null, erro: null });
  });

  it('hands the manager the service calls of the current session while mounted, and takes the tunnel down when unmounted', async () => {
    const vpnLease = vi.fn(async () => ({ node: { code: 'gig2', host: '198.18.0.9', gatePort: 7000 }, token: 't' }));
    world.vpnLease = vpnLease;
    world.session = sessionObjects('first');
    world.profile = managed('s1', FAKE_HOST_KEY, { required: true });
    await render();
    await pass(100);
    expect(vpnLease).toHaveBeenLastCalledWith('first', 's1');
    world.session = sessionObjects('second');
    world.profile = managed('s2', FAKE_HOST_KEY, { required: true });
    await rerender();
    await pass(100);
    expect(vpnLease).toHaveBeenLastCalledWith('second', 's2');
    expect(publicIp.mock.calls).toEqual([['first'], ['second']]);

    world.profile = plain({ required: true });
    await rerender();
    await pass(100);
    expect(state()).toBe('no-ar');
    const vpn = manager;
    await act(async () => root?.unmount());
    root = null;
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fakeVpnHost.tunnel).toBe(false);
    expect(vpn?.vpnState().state).toBe('desligada');
    await act(async () => {
      await vpn?.ensureVpn(managed('s1', FAKE_HOST_KEY));
    });
    expect(vpn?.vpnState().error).toBe('VPN NUVRA sem os dados do servidor');
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['erro', 'a required profile', plain({ required: true }), 'ask', true],
    ['erro', '"always"', plain(), 'always', true],
    ['erro', 'an accepted profile', plain(), 'ask', true],
    ['erro', 'a required profile under "never"', plain({ required: true }), 'never', true],
    ['no-ar', 'a required profile', plain({ required: true }), 'ask', false],
    ['sem-consentimento', 'a required profile', plain({ required: true }), 'ask', false],
    ['nao-suportada', 'a required profile', plain({ required: true, config: '' }), 'ask', false],
    ['sem-modulo', '"always" outside the desktop host', plain(), 'always', false],
  ] as const)('coming back to the app in state %s with %s tries again: %s', async (expected, _, profile, vpnAuto, again) => {
    if (expected === 'sem-modulo') world.native = null;
    world.profile = profile;
    world.prefs = { vpnAuto, statusBadge: true };
    fakeVpnHost.upError = expected === 'erro' ? 'falha' : null;
    fakeVpnHost.consent = expected !== 'sem-consentimento';
    await render();
    if (vpnAuto === 'ask' && !profile.required) await press('Conectar');
    await pass(100);
    expect(state()).toBe(expected);
    fakeVpnHost.upError = null;
    fakeVpnHost.consent = true;
    const before = fakeVpnHost.calls.length;
    // Where a retry would change nothing the gate does not even ask for one.
    const ensure = vi.spyOn(manager!, 'ensureVpn');
    await appState('background');
    expect(fakeVpnHost.calls.length).toBe(before);
    await resume();
    await pass(100);
    expect(fakeVpnHost.calls.length > before).toBe(again);
    expect(ensure).toHaveBeenCalledTimes(again ? 1 : 0);
    if (again) expect(state()).toBe('no-ar');
  });

  it('coming back to the app after the preference turned "never" brings no accepted profile up', async () => {
    world.profile = plain();
    await render();
    await press('Lembrar desta escolha');
    await press('Conectar');
    await pass(100);
    expect(state()).toBe('no-ar');
    world.prefs = { vpnAuto: 'never', statusBadge: true };
    await rerender();
    await pass(100);
    expect(state()).toBe('desligada');
    const before = fakeVpnHost.calls.length;
    await resume();
    await pass(100);
    expect(fakeVpnHost.calls.slice(before)).toEqual([]);
    expect(fakeVpnHost.tunnel).toBe(false);
  });

  it.each([
    [
      'the catalog moves to another profile, which comes up',
      () => Object.assign(world, { profile: plain({ config: 'B', label: 'WG B' }), prefs: { vpnAuto: 'always', statusBadge: true } }),
      'WG B',
      [],
    ],
    ['the preference turns "never"', () => (world.prefs = { vpnAuto: 'never', statusBadge: true }), null, []],
    ['nothing: the prompt times out', () => {}, null, [['Não foi possível conectar a VPN', 'err']]],
  ] as const)(
    '"Conectar", then while the prompt is open %s: a toast only for the profile still answered',
    async (_, change, upLabel, toasts) => {
      world.profile = plain();
      fakeVpnHost.consent = 'never';
      await render();
      await press('Conectar');
      fakeVpnHost.consent = true;
      change();
      await rerender();
      await pass(121_000);
      expect(manager?.vpnState()).toMatchObject(
        upLabel ? { state: 'no-ar', label: upLabel } : { state: expect.not.stringMatching(/^no-ar$/) },
      );
      expect(toast.mock.calls).toEqual(toasts);
    },
  );

  it('coming back to the app does nothing for a profile the user did not accept', async () => {
    world.profile = plain();
    fakeVpnHost.upError = 'falha';
    await render();
    await press('Agora não');
    await act(async () => {
      await manager?.ensureVpn(plain());
    });
    expect(state()).toBe('erro');
    const before = fakeVpnHost.calls.length;
    await resume();
    expect(fakeVpnHost.calls.length).toBe(before);
  });

  it('coming back to the app with a managed tunnel up asks the host nothing', async () => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 204 }));
    world.vpnLease = async () => ({ node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 't' });
    world.profile = managed('s1', FAKE_HOST_KEY, { required: true });
    try {
      await render();
      await pass(100);
      expect(state()).toBe('no-ar');
      const before = fakeVpnHost.calls.length;
      await resume();
      expect(fakeVpnHost.calls.length).toBe(before);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('lays the sheet out as drawn: text, check box row and footer', async () => {
    world.profile = plain();
    await render();
    const texts = Array.from(document.querySelectorAll('section > span'));
    expect(styleOf(texts[0])).toEqual({ lineHeight: 21 });
    expect(styleOf(texts[1])).toEqual({ lineHeight: 18, marginTop: 6 });
    const check = document.querySelector('[role="checkbox"]');
    expect(styleOf(check)).toEqual({ flexDirection: 'row', alignItems: 'center', gap: 12, paddingVertical: 12, marginTop: 10 });
    const box = () => styleOf(document.querySelector('[role="checkbox"] > div'));
    const boxShape = { width: 22, height: 22, borderRadius: 6, borderWidth: 2, alignItems: 'center', justifyContent: 'center' };
    expect(box()).toEqual({ ...boxShape, borderColor: '#F14148', backgroundColor: '#F14148' });
    await press('Lembrar desta escolha');
    expect(box()).toEqual({ ...boxShape, borderColor: '#7E7B75' });
    const footer = document.querySelector('section > div:last-child');
    expect(styleOf(footer)).toEqual({ flexDirection: 'row', gap: 10 });
    for (const button of Array.from(document.querySelectorAll('section > div:last-child > button'))) {
      expect(styleOf(button)).toEqual({ flex: 1 });
    }
  });
});

// The gate under generated sequences of what the user and the machine do: the catalog moves
// between a plain profile, a managed one and none, each required or not; the preference
// changes; the sheet is answered, with remember on or off; the app comes back to the
// foreground; the elevation prompt, or an up the host is slow to carry out, is answered; an
// up fails; time passes. Every toast is checked as it shows against what the gate rendered
// since its answer, and the tunnel after every step; then everything answers well, and at rest
// the tunnel must be the one the gate wants, also after a resume and after unmount.
//
// Runs: VPN_GATE_RUNS (default 1500). A failure prints fast-check's seed and path and the
// shrunk sequence; replay it with
//   VPN_GATE_SEED=<seed> VPN_GATE_PATH=<path> npx vitest run components/VpnGate -t generated
type GateStep =
  | { kind: 'profile'; which: number; required: boolean }
  | { kind: 'pref'; vpnAuto: (typeof VPN_AUTO)[number] }
  | { kind: 'answer'; choice: 'Conectar' | 'Agora não' | 'Fechar'; remember: boolean }
  | { kind: 'resume' }
  /** The oldest open host call answers: the elevation prompt, or a held up (yes: it succeeds). */
  | { kind: 'reply'; yes: boolean }
  | { kind: 'failUp' }
  /** The next up waits for a reply. */
  | { kind: 'holdUp' }
  | { kind: 'wait'; ms: number };

const VPN_AUTO = ['ask', 'always', 'never'] as const;
// Profiles that are not required are the ones the sheet asks about.
const sometimes = fc.constantFrom(false, false, true);
const gateStep: fc.Arbitrary<GateStep> = fc.oneof(
  {
    weight: 3,
    arbitrary: fc.record({ kind: fc.constant('profile' as const), which: fc.constantFrom(0, 0, 1, 1, 2, 3), required: sometimes }),
  },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('pref' as const), vpnAuto: fc.constantFrom(...VPN_AUTO) }) },
  {
    weight: 5,
    arbitrary: fc.record({
      kind: fc.constant('answer' as const),
      choice: fc.constantFrom('Conectar' as const, 'Conectar' as const, 'Agora não' as const, 'Fechar' as const),
      remember: fc.boolean(),
    }),
  },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('resume' as const) }) },
  {
    weight: 3,
    arbitrary: fc.record({ kind: fc.constant('reply' as const), yes: fc.integer({ min: 0, max: 3 }).map((n) => n > 0) }),
  },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant('failUp' as const) }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('holdUp' as const) }) },
  {
    weight: 3,
    arbitrary: fc.record({
      kind: fc.constant('wait' as const),
      // Within a handshake wait, past it and a restart's back-off, past the consent wait.
      ms: fc.oneof(
        fc.integer({ min: 0, max: 600 }),
        fc.integer({ min: 600, max: 16_000 }),
        fc.integer({ min: 16_000, max: 130_000 }),
      ),
    }),
  },
);

/** The profile and preference the gate mounts with. */
const gateStart = fc.record({
  profile: fc.record({ kind: fc.constant('profile' as const), which: fc.constantFrom(0, 1), required: sometimes }),
  pref: fc.record({ kind: fc.constant('pref' as const), vpnAuto: fc.constantFrom('ask' as const, ...VPN_AUTO) }),
});

type GateStart = typeof gateStart extends fc.Arbitrary<infer T> ? T : never;

const GENERATED_PROFILES = [
  plain({ label: 'WG A', config: '[Interface]\nPrivateKey = a\n' }),
  managed('s1', FAKE_HOST_KEY, { label: 'VPN SP' }),
  null,
  // The managed profile reloaded with a new configuration: the same answer, another request.
  managed('s1', FAKE_HOST_KEY, { label: 'VPN SP', config: '[Interface]\nAddress = 10.7.0.3/32\n' }),
] as const;
const CALM_MS = 5 * 60_000;

/**
 * The host as the sequences drive it: prompts, and the ups it is told to hold, stay open until
 * answered; the next ups may fail.
 */
function drivenHost() {
  const fake = new FakeNativeVpn();
  const host = {
    fake,
    /** The open calls, oldest first. */
    open: [] as { prompt: boolean; reply(yes: boolean): void }[],
    failUps: 0,
    holdUps: 0,
    /** The user refused a prompt at least once. */
    refused: false,
  };
  fake.prepare = () => new Promise((resolve) => host.open.push({ prompt: true, reply: resolve }));
  fake.up = async () => {
    if (host.holdUps > 0) {
      host.holdUps -= 1;
      await new Promise((resolve, reject) =>
        host.open.push({ prompt: false, reply: (yes) => (yes ? resolve(null) : reject('wintun: falhou')) }),
      );
    }
    if (host.failUps === 0) return null;
    host.failUps -= 1;
    throw 'wintun: falhou';
  };
  return host;
}

describe('VpnGate, generated sequences', () => {
  beforeEach(() => {
    vi.stubGlobal('fetch', async () => new Response(null, { status: 204 }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  interface Facts {
    profile: VpnProfile | null;
    vpnAuto: string;
  }
  /** What the gate's last committed render saw. */
  let committed: Facts = { profile: null, vpnAuto: 'ask' };
  /** Looks at every committed render of the gate. */
  let onCommit: (facts: Facts) => void = () => {};
  function Committed() {
    useLayoutEffect(() => {
      committed = worldFacts();
      onCommit(committed);
    });
    return null;
  }
  const worldFacts = (): Facts => ({ profile: world.profile, vpnAuto: String(world.prefs.vpnAuto) });
  const mayConnect = (f: Facts): boolean => f.profile !== null && (f.profile.required || f.vpnAuto !== 'never');

  const profileOf = ({ which, required }: { which: number; required: boolean }): VpnProfile | null => {
    const base = GENERATED_PROFILES[which]!;
    return base && { ...base, required };
  };

  async function run(start: GateStart, steps: readonly GateStep[]): Promise<void> {
    const host = drivenHost();
    world.native = host.fake.native;
    world.profile = profileOf(start.profile);
    world.prefs = { vpnAuto: start.pref.vpnAuto, statusBadge: true };
    world.session = sessionObjects('acc');
    world.vpnLease = async () => ({ node: GENERATED_PROFILES[1].node, token: 'lease' });
    const violations: string[] = [];
    /**
     * The answers "Conectar" whose result has not shown yet: the answer's gate identity and
     * request key, and whether a render since the answer left them (another identity, a
     * profile the gate may not connect, or another request key for the same identity: the
     * gate asked the manager for something else since, which the answer's result is not about).
     */
    const awaiting: { identity: string | null; key: string | null; left: boolean }[] = [];
    onCommit = (facts) => {
      for (const answer of awaiting) {
        const gone =
          gateIdentity(facts.profile) !== answer.identity || !mayConnect(facts) || profileKey(facts.profile) !== answer.key;
        if (gone) answer.left = true;
      }
    };
    let accepted: string | null = null;
    let answered: string | null = null;

    const container = document.body.appendChild(document.createElement('div'));
    const mount = createRoot(container);
    const draw = () =>
      mount.render(
        <VpnProvider>
          <Grab />
          <VpnGate />
          <Committed />
        </VpnProvider>,
      );
    world.dispatch = (action) => {
      const { type, prefs } = action as { type: string; prefs: Record<string, unknown> };
      if (type === 'SET_PREFS') world.prefs = { ...world.prefs, ...prefs };
      draw();
    };
    world.toast = (message, kind) => {
      if (kind === 'warn') return;
      const at = awaiting.findIndex((answer) => !answer.left);
      if (at < 0) violations.push(`toast "${message}" for an answer the gate has left since`);
      else awaiting.splice(at, 1);
      if (kind === 'ok') {
        const snapshot = manager?.vpnState();
        const label = message.replace('VPN conectada: ', '');
        if (snapshot?.state !== 'no-ar' || snapshot.label !== label || host.fake.tunnel?.name !== label) {
          violations.push(`toast "${message}" while the manager says ${JSON.stringify(snapshot)}`);
        }
      }
    };
    const wantsUp = (): boolean => {
      const f = worldFacts();
      return mayConnect(f) && (f.profile!.required || f.vpnAuto === 'always' || accepted === gateIdentity(f.profile));
    };
    /** The manager and the host agree on the tunnel, and no tunnel is up that the gate must not have. */
    const checkTunnel = (when: string, strayToo: boolean) => {
      const snapshot = manager!.vpnState();
      const hostHas = JSON.stringify(host.fake.tunnel);
      if (manager!.vpnTunnel().live !== (host.fake.tunnel !== null)) {
        violations.push(`${when}: the manager's tunnel live ${manager!.vpnTunnel().live} while the host has ${hostHas}`);
      }
      if (snapshot.state === 'no-ar' && host.fake.tunnel?.name !== snapshot.label) {
        violations.push(`${when}: "no-ar" with ${snapshot.label} while the host has ${hostHas}`);
      }
      if (strayToo && !mayConnect(worldFacts()) && host.fake.tunnel) {
        violations.push(`${when}: a tunnel is up with no profile to be up`);
      }
    };

    try {
      await act(async () => draw());
      for (const [index, step] of steps.entries()) {
        const when = `after step ${index}`;
        switch (step.kind) {
          case 'profile':
            world.profile = profileOf(step);
            await act(async () => draw());
            break;
          case 'pref':
            world.prefs = { ...world.prefs, vpnAuto: step.vpnAuto };
            await act(async () => draw());
            break;
          case 'answer': {
            const f = worldFacts();
            const identity = gateIdentity(f.profile);
            const shouldShow = f.profile !== null && !f.profile.required && f.vpnAuto === 'ask' && answered !== identity;
            if (sheetShown() !== shouldShow) violations.push(`${when}: the sheet shown ${sheetShown()}`);
            if (!sheetShown()) break;
            const remembering = document.querySelector('[role="checkbox"]')?.getAttribute('aria-checked') === 'true';
            if (remembering !== step.remember) await press(REMEMBER_LABEL);
            answered = identity;
            if (step.choice === 'Conectar') {
              accepted = identity;
              awaiting.push({ identity, key: profileKey(f.profile), left: false });
            }
            await press(step.choice);
            break;
          }
          case 'resume':
            await appState('background');
            await resume();
            break;
          case 'reply': {
            const call = host.open.shift();
            if (call?.prompt && !step.yes) host.refused = true;
            await act(async () => call?.reply(step.yes));
            break;
          }
          case 'failUp':
            host.failUps += 1;
            break;
          case 'holdUp':
            host.holdUps += 1;
            break;
          case 'wait':
            await pass(step.ms);
            break;
        }
        await pass(0);
        checkTunnel(when, false);
        expect(violations).toEqual([]);
      }

      // Everything answers well from here on.
      host.failUps = 0;
      host.holdUps = 0;
      host.fake.prepare = async () => true;
      for (const call of host.open.splice(0)) await act(async () => call.reply(true));
      await pass(CALM_MS);
      checkTunnel('at rest', true);
      await appState('background');
      await resume();
      await pass(CALM_MS);
      checkTunnel('at rest after a resume', true);
      expect(violations).toEqual([]);
      if (wantsUp()) {
        const snapshot = manager!.vpnState();
        // Consent withheld: no tunnel of this profile is up either.
        const withheld =
          snapshot.state === 'sem-consentimento' && host.refused && host.fake.tunnel?.config !== world.profile!.config;
        if (!withheld) {
          expect(snapshot).toMatchObject({ state: 'no-ar', label: world.profile!.label });
          expect(host.fake.tunnel?.config).toBe(world.profile!.config);
        }
      }
    } finally {
      await act(async () => mount.unmount());
      container.remove();
    }
    await pass(0);
    expect(host.fake.tunnel).toBeNull();
    expect(manager?.vpnState().state).not.toBe('no-ar');
    expect(vi.getTimerCount()).toBe(0);
  }

  const runs = Number(process.env.VPN_GATE_RUNS ?? 1500);
  const seed = process.env.VPN_GATE_SEED;
  const path = process.env.VPN_GATE_PATH;

  // Choices that leave the answered profile and come back while its prompt is open: each runs
  // first, whatever the seed (fast-check counts them among the runs).
  const askingFor = (which: 0 | 1): GateStart => ({
    profile: { kind: 'profile', which, required: false },
    pref: { kind: 'pref', vpnAuto: 'ask' },
  });
  const connect = (remember: boolean): GateStep => ({ kind: 'answer', choice: 'Conectar', remember });
  const catalog = (which: number): GateStep => ({ kind: 'profile', which, required: false });
  const consent: GateStep = { kind: 'reply', yes: true };
  const comingBack: [GateStart, GateStep[]][] = [
    // The catalog goes A, none, A.
    [askingFor(0), [connect(false), catalog(2), catalog(0), consent]],
    // The preference goes always (remembered with the answer), never, always.
    [
      askingFor(0),
      [connect(true), { kind: 'pref', vpnAuto: 'never' }, { kind: 'pref', vpnAuto: 'always' }, consent],
    ],
    // The catalog goes A, B (brought up, as the answer remembered "always"), A.
    [askingFor(0), [connect(true), catalog(1), catalog(0), consent]],
    // The catalog goes A, B (only asked about), A.
    [askingFor(0), [connect(false), catalog(1), catalog(0), consent]],
    // The managed profile is reloaded with a new configuration: the same answer, a new request.
    [askingFor(1), [connect(false), catalog(3), consent]],
  ];

  it(`generated: toasts, tunnel and timers follow the newest facts (${runs} runs)`, async () => {
    await fc.assert(
      fc.asyncProperty(gateStart, fc.array(gateStep, { minLength: 1, maxLength: 12 }), async (start, steps) => {
        // A failed run before may leave its timers behind.
        vi.clearAllTimers();
        await run(start, steps);
      }),
      {
        numRuns: runs,
        examples: comingBack,
        ...(seed !== undefined && { seed: Number(seed) }),
        ...(path !== undefined && { path, endOnFailure: true }),
      },
    );
  }, 600_000);
});

describe('StatusBadge', () => {
  const badge = () => document.querySelector('[data-testid="status-badge"]');
  const badgeText = () => badge()?.querySelectorAll('span')[1]?.textContent;
  it('shows the direct address, then both with an arrow once the tunnel is up, at its 1.5 s poll', async () => {
    world.profile = plain();
    await render();
    expect(badgeText()).toBe('—');
    // The address is read at once; the badge shows it at its next copy of the stores.
    await pass(1_499);
    expect(badgeText()).toBe('—');
    await pass(1);
    expect(badgeText()).toBe('203.0.113.7');
    expect(styleOf(document.querySelector('[data-testid="status-badge-dot"]')).backgroundColor).toBe('#7E7B75');
    await press('Conectar');
    await pass(1_400);
    expect(badgeText()).toBe('203.0.113.7');
    await pass(100);
    await pass(1_500);
    expect(badgeText()).toBe('203.0.113.7 → 198.51.100.20');
    expect(styleOf(document.querySelector('[data-testid="status-badge-dot"]')).backgroundColor).toBe('#22C55E');
  });

  it('a direct read that overlaps the tunnel coming up is dropped; a read through the VPN keeps its answer there', async () => {
    const reads: ((ip: { ip: string }) => void)[] = [];
    publicIp.mockImplementation(() => new Promise((resolve) => reads.push(resolve)));
    world.profile = plain();
    world.prefs = { vpnAuto: 'always', statusBadge: true };
    await render();
    await pass(1_600);
    // The gate's direct read, the badge's direct read, then the badge's read through the VPN.
    expect(reads).toHaveLength(3);
    await act(async () => reads[1]?.({ ip: '203.0.113.7' }));
    expect(ips?.ipState()).toEqual({ direto: null, viaVpn: null, erro: null });
    // The tunnel goes down before the read through it answers: the answer is still the VPN's.
    await act(async () => {
      await manager?.downVpn();
    });
    await act(async () => reads[2]?.({ ip: '198.51.100.20' }));
    expect(ips?.ipState()).toEqual({ direto: null, viaVpn: '198.51.100.20', erro: null });
  });

  it('leaves no timer behind when unmounted', async () => {
    world.profile = plain({ required: true });
    await render();
    await pass(3_000);
    await act(async () => root?.unmount());
    root = null;
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(vi.getTimerCount()).toBe(0);
  });

  it('shows the error text cut to 28 characters when every read failed, and reads nothing before activation', async () => {
    world.activated = false;
    publicIp.mockRejectedValue(new Error('o serviço não respondeu a tempo, tente depois'));
    await render();
    await pass(20_000);
    expect(publicIp).not.toHaveBeenCalled();
    world.activated = true;
    await rerender();
    await pass(20_000);
    expect(publicIp).toHaveBeenCalledTimes(3);
    expect(badgeText()).toBe('o serviço não respondeu a te');
  });

  it.each([
    ['on a player route', { pathname: '/play/live' }],
    ['before a login', { logged: false }],
    ['when the preference hides it', { prefs: { vpnAuto: 'ask', statusBadge: false } }],
  ])('renders nothing %s', async (_, over) => {
    Object.assign(world, over);
    await render();
    expect(badge()).toBeNull();
  });

  it.each([
    ['a wide window', 1280, { right: 48, top: 10 + 1 + 28 + 44 }],
    ['a window just wide enough', 760, { right: 48, top: 10 + 1 + 28 + 44 }],
    ['a narrow window', 759, { right: 12, top: 11 }],
  ])('sits at the top right of %s, faint, never taking pointer events', async (_, width, place) => {
    world.width = width;
    await render();
    expect(styleOf(badge())).toMatchObject({
      ...place,
      position: 'absolute',
      flexDirection: 'row',
      alignItems: 'center',
      gap: 6,
      opacity: 0.45,
    });
    expect(badge()?.getAttribute('data-pointer-events')).toBe('none');
    expect(styleOf(document.querySelector('[data-testid="status-badge-dot"]'))).toMatchObject({
      width: 5,
      height: 5,
      borderRadius: 2.5,
    });
  });
});
