// @vitest-environment happy-dom
// The VPN gate and the status badge over the real VPN manager and public-address store, with
// a stand-in for the host's VPN commands and fake timers. The view primitives are plain
// elements that carry their flattened style, and the session, store and catalog are the
// test's to set. (The exported page in Chromium is tested in e2e/vpnGate.test.ts.)
import { fakeVpnHost } from '../services/fakeVpnHost.test-support';

import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { VpnProfile } from '../core/records';
import type { VpnManager } from '../services/vpnManager';
import { VpnProvider, useVpnManager } from '../services/vpnProvider';
import { StatusBadge } from './StatusBadge';
import { gateIdentity, VpnGate } from './VpnGate';

const world = vi.hoisted(() => ({
  profile: null as VpnProfile | null,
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
      addEventListener: (_: string, listener: (state: string) => void) => {
        world.resumeListeners.add(listener);
        return { remove: () => world.resumeListeners.delete(listener) };
      },
    },
    useWindowDimensions: () => ({ width: world.width, height: 720 }),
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
  Btn: ({ label, onPress }: { label: string; onPress: () => void }) => <button onClick={onPress}>{label}</button>,
}));
vi.mock('./Focusable', () => ({
  Focusable: (props: { onPress: () => void; accessibilityState: { checked: boolean }; children?: ReactNode }) => (
    <div role="checkbox" aria-checked={props.accessibilityState.checked} onClick={props.onPress}>
      {props.children}
    </div>
  ),
}));
vi.mock('./BottomSheet', () => ({
  BottomSheet: (props: { visible: boolean; title: string; onClose: () => void; footer: ReactNode; children: ReactNode }) =>
    props.visible ? (
      <section aria-label={props.title}>
        <button onClick={props.onClose}>Fechar</button>
        {props.children}
        {props.footer}
      </section>
    ) : null,
}));
vi.mock('../services/appStore', () => ({
  useApp: () => ({
    state: { hydrated: true, logged: world.logged, prefs: world.prefs },
    dispatch: world.dispatch,
    toast: world.toast,
  }),
}));
vi.mock('../services/catalog', () => ({ useCatalog: () => ({ vpnProfile: world.profile }) }));
vi.mock('../services/session', async () => {
  const auth = { call: <T,>(fn: (token: string) => Promise<T>) => fn('acc') };
  const api = {
    publicIp: (token: string) => world.publicIp(token),
    vpnKey: (token: string, body: unknown) => world.vpnKey(token, body),
    vpnLease: (token: string, serverId: string) => world.vpnLease(token, serverId),
  };
  const reloadConfig = async () => undefined;
  return { useSession: () => ({ api, auth, activated: world.activated, reloadConfig }) };
});

const plain = (over: Partial<VpnProfile> = {}): VpnProfile => ({
  kind: 'wireguard',
  required: false,
  label: 'WG Lab',
  config: '[Interface]\nPrivateKey = k\n',
  ...over,
});

let manager: VpnManager | null = null;
function Grab() {
  manager = useVpnManager();
  return null;
}

let root: Root | null = null;
const tree = () => (
  <VpnProvider>
    <Grab />
    <VpnGate />
    <StatusBadge />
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
    const target = Array.from(document.querySelectorAll('button, [role="checkbox"]')).find((e) => e.textContent?.includes(text));
    if (!target) throw new Error(`nothing to press: ${text}`);
    (target as HTMLElement).click();
    await vi.advanceTimersByTimeAsync(0);
  });
const sheetShown = () => document.querySelector('section[aria-label="Este servidor usa VPN"]') !== null;
const state = () => manager?.vpnState().state;
const upCalls = () => fakeVpnHost.calls.filter((c) => c === 'vpn_up').length;
const resume = () =>
  act(async () => {
    for (const listener of world.resumeListeners) listener('active');
    await vi.advanceTimersByTimeAsync(0);
  });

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
    profile: null,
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
  await act(() => vi.advanceTimersByTimeAsync(0));
  vi.useRealTimers();
});

describe('VpnGate', () => {
  it('"ask": the sheet asks; "Conectar" with remember on stores "always", brings the tunnel up and says so', async () => {
    world.profile = plain();
    await render();
    expect(sheetShown()).toBe(true);
    expect(upCalls()).toBe(0);
    await press('Conectar');
    expect(dispatch).toHaveBeenCalledWith({ type: 'SET_PREFS', prefs: { vpnAuto: 'always' } });
    expect(publicIp).toHaveBeenCalled();
    await pass(100);
    expect(state()).toBe('no-ar');
    expect(toast).toHaveBeenCalledWith('VPN conectada: WG Lab', 'ok');
    expect(sheetShown()).toBe(false);
  });

  it('"Conectar" with remember off stores nothing; a refused prompt says it could not connect', async () => {
    world.profile = plain({ label: null });
    fakeVpnHost.consent = false;
    await render();
    await press('Lembrar desta escolha');
    expect(document.querySelector('[role="checkbox"]')?.getAttribute('aria-checked')).toBe('false');
    await press('Conectar');
    await pass(100);
    expect(dispatch).not.toHaveBeenCalled();
    expect(toast).toHaveBeenCalledExactlyOnceWith('Não foi possível conectar a VPN', 'err');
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
  ] as const)('%s: no sheet, tunnel up %s', async (_, profile, vpnAuto, up) => {
    world.profile = profile;
    world.prefs = { vpnAuto, statusBadge: true };
    await render();
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe(up ? 'no-ar' : 'sem-perfil');
  });

  it('the answer belongs to the server and node, not to the device key; another server asks again', async () => {
    const managed = (serverId: string, publicKey: string): VpnProfile => ({
      kind: 'nuvra',
      required: false,
      label: 'VPN SP',
      serverId,
      node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 },
      publicKey,
    });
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
  });

  it('a profile of another kind without configuration text is not asked about', async () => {
    world.profile = { kind: 'openvpn', required: false, label: 'OVPN' };
    await render();
    await pass(100);
    expect(sheetShown()).toBe(false);
    expect(state()).toBe('nao-suportada');
  });

  it('reads the direct address before bringing the tunnel up only while the session is activated', async () => {
    world.profile = plain({ required: true });
    world.activated = false;
    await render();
    await pass(5_000);
    expect(state()).toBe('no-ar');
    expect(publicIp).not.toHaveBeenCalled();
  });

  it('hands the manager the service calls while mounted, and takes the tunnel down when unmounted', async () => {
    const vpnLease = vi.fn(async () => ({ node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 't' }));
    world.vpnLease = vpnLease;
    world.profile = {
      kind: 'nuvra',
      required: true,
      serverId: 's1',
      node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 },
      publicKey: 'a',
      config: '[Interface]\n',
    };
    const vpnKey = vi.fn(async () => undefined);
    world.vpnKey = vpnKey;
    await render();
    await pass(100);
    // The host stand-in has no device key to give: the vault failure is the manager's.
    expect(manager?.vpnState().error).toBe('cofre da VPN: Command vpn_wg_public_key not found');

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
  });

  it.each([
    ['erro', 'falha', true],
    ['no-ar', null, false],
    ['sem-consentimento', null, false],
  ] as const)('coming back to the app in state %s tries again: %s', async (expected, upError, again) => {
    world.profile = plain({ required: true });
    fakeVpnHost.upError = upError;
    if (expected === 'sem-consentimento') fakeVpnHost.consent = false;
    await render();
    await pass(100);
    expect(state()).toBe(expected);
    const before = fakeVpnHost.calls.length;
    fakeVpnHost.upError = null;
    fakeVpnHost.consent = true;
    await resume();
    await pass(100);
    expect(fakeVpnHost.calls.length > before).toBe(again);
    if (again) expect(state()).toBe('no-ar');
  });

  it('coming back to the app does nothing for a profile the user did not accept', async () => {
    world.profile = plain();
    await render();
    await press('Agora não');
    const before = fakeVpnHost.calls.length;
    await resume();
    expect(fakeVpnHost.calls.length).toBe(before);
  });
});

describe('StatusBadge', () => {
  const badge = () => document.querySelector('[data-testid="status-badge"]');
  const badgeText = () => badge()?.querySelectorAll('span')[1]?.textContent;
  const styleOf = (element: Element | null | undefined) => JSON.parse(element?.getAttribute('data-style') ?? '{}');

  it('shows the direct address, then both with an arrow once the tunnel is up, within 1.5 s', async () => {
    world.profile = plain();
    await render();
    expect(badgeText()).toBe('—');
    await pass(1_500);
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
