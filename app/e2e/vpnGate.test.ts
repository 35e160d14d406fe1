// The VPN gate, the consent sheet and the status badge in the exported app, rendered in a
// real Chromium with a stand-in for the desktop host: its VPN commands, its secure store,
// and its http_fetch answering as the service API and the node's gate would.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';

import { ARTIFACTS, missingPrerequisites, openHome, servedInChromium } from './distServer';

const MISSING = missingPrerequisites();

interface HostSetup {
  /** The VPN profile of the first server of the first list; null for a list without one. */
  vpn: Record<string, unknown> | null;
  /** Saved app state, or null for a first start. */
  saved: Record<string, unknown> | null;
  /** The refresh token in the secure store; null for an unlinked device. */
  token: string | null;
  /** Status of every /device/ip answer. */
  ipStatus: number;
  /** The answer to the elevation prompt (`vpn_prepare`). */
  consent: boolean;
  /** The host's text when `vpn_up` fails; null when it succeeds. */
  upError: string | null;
}

interface HostCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

/** A toast as it appeared: its text and the colour of its kind's accent. */
interface Toasted {
  text: string;
  accent: string;
}

/** Runs in the page before its scripts (serialised by playwright: self-contained). */
function injectHost(setup: HostSetup): void {
  const w = window as unknown as Record<string, unknown>;
  const calls: HostCall[] = [];
  let tunnel = false;
  // The device key the service holds once the page registered one (as the service would).
  let registeredKey: string | null = null;
  w.__hostCalls = calls;
  if (setup.saved && !sessionStorage.getItem('seeded')) {
    localStorage.setItem('nuvra.player.v2', JSON.stringify(setup.saved));
    sessionStorage.setItem('seeded', '1');
  }
  const json = (status: number, value: unknown) =>
    Promise.resolve({
      status,
      headers: [['content-type', 'application/json']],
      body: value === undefined ? '' : JSON.stringify(value),
    });
  const api = (url: string, body: unknown) => {
    const path = new URL(url).pathname;
    if (path === '/v1/device/token/refresh') return json(200, { accessToken: 'acc', expiresIn: 3600 });
    if (path === '/v1/device/config') {
      const vpn = setup.vpn && registeredKey ? { ...setup.vpn, publicKey: registeredKey } : setup.vpn;
      return json(200, { lists: [{ id: 'l1', name: 'Lista', servers: [{ id: 's1', vpn }] }] });
    }
    if (path === '/v1/device/ip') {
      if (setup.ipStatus !== 200) return json(setup.ipStatus, {});
      return json(200, { ip: tunnel ? '198.51.100.20' : '203.0.113.7' });
    }
    if (path === '/v1/device/vpn/lease') {
      return json(200, { node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 'lease' });
    }
    if (path === '/v1/device/vpn/key') {
      registeredKey = (JSON.parse(String(body)) as { publicKey: string }).publicKey;
      return json(204, undefined);
    }
    if (url === 'http://198.18.0.9:7000/v1/lease') return json(204, undefined);
    return json(404, { error: 'not_found' });
  };
  const answer = (cmd: string, args: Record<string, unknown> | undefined): Promise<unknown> => {
    switch (cmd) {
      case 'secure_get':
        return Promise.resolve(args?.key === 'nuvra.device.token' ? setup.token : null);
      case 'http_fetch':
        return api(String(args?.url), args?.body);
      case 'vpn_prepare':
      case 'vpn_consented':
        return Promise.resolve(setup.consent);
      case 'vpn_up':
        if (setup.upError !== null) return Promise.reject(setup.upError);
        tunnel = true;
        return Promise.resolve(null);
      case 'vpn_down':
        tunnel = false;
        return Promise.resolve(null);
      case 'vpn_status':
        return Promise.resolve(tunnel ? 'up' : 'down');
      case 'vpn_handshake_age':
        return Promise.resolve(tunnel ? 2 : -1);
      case 'vpn_wg_public_key':
        return Promise.resolve('aG9zdC1rZXk=');
      case 'vpn_unpin_endpoint':
        return Promise.resolve(null);
      default:
        return Promise.reject(`Command ${cmd} not found`);
    }
  };
  // Every toast that appears, so a test can tell that none did.
  const toasts: Toasted[] = [];
  const seen = new WeakSet<Element>();
  w.__toasts = toasts;
  new MutationObserver(() => {
    for (const alert of Array.from(document.querySelectorAll('[role="alert"]'))) {
      if (seen.has(alert)) continue;
      seen.add(alert);
      toasts.push({ text: alert.textContent ?? '', accent: getComputedStyle(alert).borderLeftColor });
    }
  }).observe(document, { childList: true, subtree: true });
  w.__NUVRA_INTERNALS__ = {};
  w.__NUVRA__ = {
    invoke: (cmd: string, args?: Record<string, unknown>) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
  };
}

const plainVpn = {
  kind: 'wireguard',
  required: false,
  label: 'WG Lab',
  config: '[Interface]\nPrivateKey = x\n[Peer]\nEndpoint = 198.18.0.9:51820\n',
};
const managedVpn = {
  kind: 'nuvra',
  required: true,
  label: 'VPN São Paulo',
  config: '[Interface]\nAddress = 10.7.0.2/32\n',
  serverId: 's1',
  node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 },
  publicKey: 'aG9zdC1rZXk=',
};
const WONT_ASK_TEXT = 'Não vamos perguntar de novo. Para mudar, vá em Ajustes › VPN do servidor.';
/** The accents of the error and warning toasts. */
const ERR_ACCENT = 'rgb(244, 103, 108)';
const WARN_ACCENT = 'rgb(245, 185, 66)';
const loggedIn = (vpnAuto: string) => ({ logged: true, prefs: { vpnAuto, statusBadge: true } });

describe.skipIf(MISSING.length > 0)('VPN gate and status badge in Chromium', () => {
  beforeAll(() => {
    mkdirSync(ARTIFACTS, { recursive: true });
  });
  const rig = servedInChromium();

  const open = (setup: Partial<HostSetup>) =>
    openHome(rig, {
      setUp: injectHost,
      arg: {
        vpn: null,
        saved: null,
        token: 'refresh',
        ipStatus: 200,
        consent: true,
        upError: null,
        ...setup,
      } satisfies HostSetup,
    });

  const calls = (page: Page) =>
    page.evaluate(() => (window as unknown as { __hostCalls: HostCall[] }).__hostCalls);
  const commands = async (page: Page, cmd: string) => (await calls(page)).filter((c) => c.cmd === cmd);
  const tunnelRequested = (page: Page) =>
    page.waitForFunction(() =>
      (window as unknown as { __hostCalls: HostCall[] }).__hostCalls.some((c) => c.cmd === 'vpn_up'),
    );
  const savedPrefs = (page: Page) =>
    page.evaluate(() => JSON.parse(localStorage.getItem('nuvra.player.v2') ?? 'null')?.prefs);
  const badge = (page: Page) => page.getByTestId('status-badge');

  const toasts = (page: Page) =>
    page.evaluate(() => (window as unknown as { __toasts: Toasted[] }).__toasts);
  const directAddressShown = (page: Page) => badge(page).getByText('203.0.113.7', { exact: true }).waitFor();
  /** The window goes to the background and comes back, as when the user switches away. */
  const leaveAndResume = (page: Page) =>
    page.evaluate(() => {
      for (const visibility of ['hidden', 'visible']) {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
        document.dispatchEvent(new Event('visibilitychange'));
      }
    });

  it('"ask": the sheet asks; "Conectar" (the focused button) with remember on stores "always" and brings the tunnel up', async () => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('ask') });
    const sheet = page.getByText('Este servidor usa VPN');
    await sheet.waitFor();
    await expect(page.getByText('WG Lab', { exact: true }).count()).resolves.toBe(1);
    await page.getByText(/Dá para mudar depois em Ajustes\.$/).waitFor();
    const box = page.getByRole('checkbox', { name: 'Lembrar desta escolha' });
    expect(await box.getAttribute('aria-checked')).toBe('true');
    // The connect button has the keyboard focus, not the sheet's close button.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Conectar');
    await page.screenshot({ path: join(ARTIFACTS, 'vpn-consent-sheet.png') });
    expect(await commands(page, 'vpn_prepare')).toEqual([]);

    await page.keyboard.press('Enter');
    await page.getByText('VPN conectada: WG Lab').waitFor();
    await sheet.waitFor({ state: 'detached' });
    expect(await savedPrefs(page)).toEqual({ vpnAuto: 'always', statusBadge: true });
    const up = await commands(page, 'vpn_up');
    expect(up).toHaveLength(1);
    expect(up[0]?.args).toEqual({ config: plainVpn.config, name: 'WG Lab', managed: false });

    // The badge: version, the VPN dot, and both addresses once both are read.
    await badge(page).getByText('203.0.113.7 → 198.51.100.20').waitFor({ timeout: 10_000 });
    await expect(badge(page).getByText('2.0.90').count()).resolves.toBe(1);
    const dot = await page.getByTestId('status-badge-dot').evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(dot).toBe('rgb(34, 197, 94)');
    await badge(page).screenshot({ path: join(ARTIFACTS, 'status-badge.png') });

    // The next profile comes up without asking.
    await page.reload();
    await page.getByText('NUVRA', { exact: true }).waitFor();
    await tunnelRequested(page);
    await expect(page.getByText('Este servidor usa VPN').count()).resolves.toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('"Agora não" with remember off: no tunnel, no toast, no preference; the sheet asks again after a reload', async () => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('ask') });
    await page.getByText('Este servidor usa VPN').waitFor();
    await page.getByRole('checkbox', { name: 'Lembrar desta escolha' }).click();
    expect(
      await page.getByRole('checkbox', { name: 'Lembrar desta escolha' }).getAttribute('aria-checked'),
    ).toBe('false');
    await page.getByRole('button', { name: 'Agora não' }).click();
    await page.getByText('Este servidor usa VPN').waitFor({ state: 'detached' });
    await page.waitForTimeout(500);
    expect(await commands(page, 'vpn_up')).toEqual([]);
    await expect(page.getByRole('alert').count()).resolves.toBe(0);
    expect(await savedPrefs(page)).toEqual({ vpnAuto: 'ask', statusBadge: true });
    await badge(page).getByText('203.0.113.7').waitFor();

    await page.reload();
    await page.getByText('Este servidor usa VPN').waitFor();
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it.each([
    ['its close button', (page: Page) => page.getByRole('button', { name: 'Fechar' }).click()],
    ['Escape', (page: Page) => page.keyboard.press('Escape')],
    ['a click beside it', (page: Page) => page.mouse.click(20, 20)],
  ])('closing the sheet with %s answers nothing: no tunnel, no preference, no toast', async (_, close) => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('ask') });
    await page.getByText('Este servidor usa VPN').waitFor();
    await close(page);
    await page.getByText('Este servidor usa VPN').waitFor({ state: 'detached' });
    await page.waitForTimeout(500);
    expect(await commands(page, 'vpn_up')).toEqual([]);
    expect(await commands(page, 'vpn_prepare')).toEqual([]);
    await expect(page.getByRole('alert').count()).resolves.toBe(0);
    expect(await savedPrefs(page)).toEqual({ vpnAuto: 'ask', statusBadge: true });
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('"never" with a profile that is not required: no sheet and no tunnel', async () => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('never') });
    await directAddressShown(page);
    await page.waitForTimeout(500);
    await expect(page.getByText('Este servidor usa VPN').count()).resolves.toBe(0);
    expect(await commands(page, 'vpn_prepare')).toEqual([]);
    expect(await commands(page, 'vpn_up')).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('"Agora não" with remember on: stores "never", warns once, and the sheet does not come back', async () => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('ask') });
    await page.getByText('Este servidor usa VPN').waitFor();
    await page.getByRole('button', { name: 'Agora não' }).click();
    await page.getByRole('alert').waitFor();
    expect(await toasts(page)).toEqual([{ text: WONT_ASK_TEXT, accent: WARN_ACCENT }]);
    expect(await savedPrefs(page)).toEqual({ vpnAuto: 'never', statusBadge: true });
    expect(await commands(page, 'vpn_prepare')).toEqual([]);
    expect(await commands(page, 'vpn_up')).toEqual([]);

    await page.reload();
    await directAddressShown(page);
    await page.waitForTimeout(500);
    await expect(page.getByText('Este servidor usa VPN').count()).resolves.toBe(0);
    expect(await commands(page, 'vpn_prepare')).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('"Conectar" refused at the elevation prompt: the error toast', async () => {
    const { page, errors } = await open({ vpn: plainVpn, saved: loggedIn('ask'), consent: false });
    await page.getByText('Este servidor usa VPN').waitFor();
    await page.getByRole('button', { name: 'Conectar' }).click();
    await page.getByRole('alert').waitFor();
    expect(await toasts(page)).toEqual([{ text: 'Não foi possível conectar a VPN', accent: ERR_ACCENT }]);
    expect(await commands(page, 'vpn_prepare')).toHaveLength(1);
    expect(await commands(page, 'vpn_up')).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('"Conectar" while the device key is registered: no toast, and the reloaded configuration brings the tunnel up', async () => {
    const staleKey = { ...managedVpn, required: false, publicKey: 'b2xkLWtleQ==' };
    const { page, errors } = await open({ vpn: staleKey, saved: loggedIn('ask') });
    await page.getByText('Este servidor usa VPN').waitFor();
    await page.getByRole('button', { name: 'Conectar' }).click();
    await tunnelRequested(page);
    const keys = (await commands(page, 'http_fetch')).filter((c) => String(c.args?.url).endsWith('/vpn/key'));
    expect(keys.map((c) => c.args?.body)).toEqual([JSON.stringify({ publicKey: 'aG9zdC1rZXk=' })]);
    expect((await commands(page, 'vpn_up'))[0]?.args).toMatchObject({ config: managedVpn.config, managed: true });
    await page.waitForTimeout(500);
    expect(await toasts(page)).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it.each([
    ['"always", after a failed up: tries again', { saved: loggedIn('always'), upError: 'falha ao subir a VPN' }, null, 'vpn_up', 1],
    ['accepted with "Conectar", after a failed up: tries again', { saved: loggedIn('ask'), upError: 'falha ao subir a VPN' }, 'Conectar', 'vpn_up', 1],
    ['"always", without consent: does not ask again', { saved: loggedIn('always'), consent: false }, null, 'vpn_prepare', 0],
    ['"ask", not yet answered: does nothing', { saved: loggedIn('ask') }, null, 'vpn_prepare', 0],
  ] as const)('app resume with %s', async (_, setup, press, cmd, added) => {
    const { page, errors } = await open({ vpn: plainVpn, ...setup });
    if (press) {
      await page.getByText('Este servidor usa VPN').waitFor();
      await page.getByRole('button', { name: press }).click();
    }
    // The configuration is loaded and the gate's first request has settled.
    await page.waitForFunction(() =>
      (window as unknown as { __hostCalls: HostCall[] }).__hostCalls.some((c) =>
        String(c.args?.url).endsWith('/device/config'),
      ),
    );
    await page.waitForTimeout(1_000);
    const before = (await commands(page, cmd)).length;
    await leaveAndResume(page);
    await page.waitForTimeout(1_000);
    await expect.poll(async () => (await commands(page, cmd)).length).toBe(before + added);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('a required managed profile never asks, even with "never": it registers nothing and comes up managed', async () => {
    const { page, errors } = await open({ vpn: managedVpn, saved: loggedIn('never') });
    await tunnelRequested(page);
    await expect(page.getByText('Este servidor usa VPN').count()).resolves.toBe(0);
    const fetched = (await commands(page, 'http_fetch')).map((c) => `${c.args?.method} ${c.args?.url}`);
    expect(fetched).toContain('POST https://api.nuvratv.one/v1/device/vpn/lease');
    expect(fetched).toContain('POST http://198.18.0.9:7000/v1/lease');
    expect(fetched).not.toContain('POST https://api.nuvratv.one/v1/device/vpn/key');
    expect((await commands(page, 'vpn_up'))[0]?.args).toEqual({
      config: managedVpn.config,
      name: 'VPN São Paulo',
      managed: true,
    });
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('the badge shows "—" before any read, and the cut error text when every read failed', async () => {
    const unlinked = await open({ vpn: null, saved: loggedIn('ask'), token: null });
    await badge(unlinked.page).getByText('—').waitFor();
    expect(await commands(unlinked.page, 'http_fetch')).toEqual([]);
    await unlinked.page.close();

    const failing = await open({ vpn: null, saved: loggedIn('ask'), ipStatus: 500 });
    // Each failed try leaves its text (cut to 28 characters); the badge copies it within 1.5 s.
    await badge(failing.page).getByText('Erro no servidor. Tente de n', { exact: true }).waitFor({ timeout: 20_000 });
    expect(failing.errors).toEqual([]);
    await failing.page.close();
  }, 60_000);

  it('shows no badge before a login or when the preference hides it', async () => {
    const fresh = await open({ vpn: null, saved: null, token: null });
    await fresh.page.waitForTimeout(2_000);
    await expect(badge(fresh.page).count()).resolves.toBe(0);
    await fresh.page.close();
    const hidden = await open({ vpn: null, saved: { logged: true, prefs: { statusBadge: false } } });
    await hidden.page.waitForTimeout(2_000);
    await expect(badge(hidden.page).count()).resolves.toBe(0);
    await hidden.page.close();
  }, 60_000);
});
