// The update banner on the exported home screen, in a real Chromium with a stand-in for the
// desktop host: the host's store holds a device token, its http_fetch answers as the service
// does, and its update_install lets the test play progress events and the final answer.
// Each form is kept as a screenshot among the test artefacts.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';

import { ARTIFACTS, missingPrerequisites, openHome, servedInChromium } from './distServer';

const MISSING = missingPrerequisites();
const SHOTS = join(ARTIFACTS, 'update-banner');
const SITE = 'nuvratv.one';

interface Scenario {
  update: Record<string, unknown> | null;
  /** The release endpoint's reply to the hourly check. */
  release?: Record<string, unknown> | null;
  /** The host's bridge object offers progress channels. */
  channels: boolean;
}

const UPDATE = {
  latestVersion: '2.0.91',
  minVersion: null,
  updateAvailable: true,
  updateRequired: false,
  installable: true,
  url: `https://${SITE}/download/NUVRA-2.0.91-setup.exe`,
  notes: 'Correções no guia de programação.',
  requiresReinstall: false,
};

/** Runs in the page before its scripts: the host's injected objects, answering as the host. */
function injectHost(scenario: Scenario): void {
  const w = window as unknown as Record<string, unknown>;
  const calls: unknown[][] = [];
  let channel: { onmessage: ((message: unknown) => void) | null } | null = null;
  let answer: ((failure: string) => void) | null = null;
  const json = (status: number, body: unknown) => ({
    status,
    headers: [['content-type', 'application/json']],
    body: body === null ? '' : JSON.stringify(body),
  });
  w.__hostCalls = calls;
  w.__update = {
    send: (message: unknown) => channel?.onmessage?.(message),
    fail: (code: string) => answer?.(code),
  };
  w.__NUVRA_INTERNALS__ = {};
  class Channel {
    onmessage: ((message: unknown) => void) | null = null;
  }
  const api: Record<string, unknown> = {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, String(args?.url ?? '')]);
      if (cmd === 'secure_get') {
        return Promise.resolve(args.key === 'nuvra.device.token' ? 'refresh' : null);
      }
      if (cmd === 'update_install') {
        channel = args.onProgress as Channel;
        return new Promise((_, reject) => (answer = reject));
      }
      if (cmd !== 'http_fetch') return Promise.reject('Command ' + cmd + ' not found');
      const path = new URL(String(args.url)).pathname;
      if (path.endsWith('/device/token/refresh')) {
        return Promise.resolve(json(200, { accessToken: 'access', expiresIn: 3600 }));
      }
      if (path.endsWith('/device/config')) {
        return Promise.resolve(json(200, { lists: [], update: scenario.update }));
      }
      if (path.endsWith('/device/app-release')) {
        return Promise.resolve(json(200, scenario.release ?? null));
      }
      return Promise.resolve(json(404, { error: 'not_found' }));
    },
    window: { isFullscreen: () => Promise.resolve(false), setFullscreen: () => Promise.resolve() },
  };
  if (scenario.channels) api.Channel = Channel;
  w.__NUVRA__ = api;
}

/** How many of the host calls so far were `cmd`, or fetches of an address holding `cmd`. */
function hostCalls(page: Page, cmd: string): Promise<number> {
  return page.evaluate(
    (name) =>
      (window as unknown as { __hostCalls: unknown[][] }).__hostCalls.filter(
        (c) => c[0] === name || String(c[1]).includes(name),
      ).length,
    cmd,
  );
}

type UpdateControl = { __update: { send(message: unknown): void; fail(code: string): void } };

/** Delivers one progress event on the channel the page gave the install. */
function sendProgress(page: Page, message: unknown): Promise<void> {
  return page.evaluate((m) => (window as unknown as UpdateControl).__update.send(m), message);
}

/** Ends the running install with the host's error text `code`. */
function failInstall(page: Page, code: string): Promise<void> {
  return page.evaluate((c) => (window as unknown as UpdateControl).__update.fail(c), code);
}

describe.skipIf(MISSING.length > 0)('the update banner in Chromium', () => {
  beforeAll(() => {
    mkdirSync(SHOTS, { recursive: true });
  });
  const rig = servedInChromium();

  async function open(scenario: Scenario, { clock = false } = {}) {
    const { page, errors } = await openHome(rig, { setUp: injectHost, arg: scenario, clock });
    await page.evaluate(() => document.fonts.ready);
    return { page, errors, banner: page.getByTestId('update-banner') };
  }

  async function shoot(page: Page, name: string) {
    await page.getByTestId('update-banner').screenshot({ path: join(SHOTS, `${name}.png`) });
  }

  async function lineColor(page: Page, text: string): Promise<string> {
    return page.getByText(text, { exact: true }).evaluate((el) => getComputedStyle(el).color);
  }

  it('asks for a reinstall, and "Entendi" dismisses it', async () => {
    const { page, errors, banner } = await open({
      update: { ...UPDATE, requiresReinstall: true },
      channels: true,
    });
    await banner.waitFor();
    expect(await banner.getByText('Atualização de segurança (2.0.91)', { exact: true }).count()).toBe(1);
    await banner
      .getByText(
        `Esta versão precisa ser REINSTALADA: desinstale o app atual, baixe e instale a nova em ${SITE}. A versão atual segue funcionando até lá.`,
        { exact: true },
      )
      .waitFor();
    expect(await banner.getByText('Atualizar agora').count()).toBe(0);
    const box = await banner.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.borderTopWidth, s.borderTopColor, s.backgroundColor, s.borderTopLeftRadius, s.paddingTop];
    });
    expect(box).toEqual(['1px', 'rgba(255, 255, 255, 0.07)', 'rgb(15, 14, 13)', '12px', '14px']);
    await shoot(page, 'reinstall');
    await banner.getByText('Entendi', { exact: true }).click();
    await banner.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('offers a download by hand when the update cannot be installed in place', async () => {
    const { page, errors, banner } = await open({ update: { ...UPDATE, installable: false }, channels: true });
    await banner.getByText('Nova versão disponível (2.0.91)', { exact: true }).waitFor();
    const manual = `Baixe em ${SITE} e instale quando quiser — a versão atual segue funcionando.`;
    await banner.getByText(manual, { exact: true }).waitFor();
    await banner.getByText(UPDATE.url, { exact: true }).waitFor();
    await banner.getByText(UPDATE.notes, { exact: true }).waitFor();
    expect(await lineColor(page, manual)).toBe('rgb(140, 136, 128)');
    expect(await banner.getByText('Atualizar agora').count()).toBe(0);
    await shoot(page, 'manual');
    await banner.getByText('Depois', { exact: true }).click();
    await banner.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('offers a download by hand when the host has no progress channels', async () => {
    const { page, banner } = await open({ update: UPDATE, channels: false });
    await banner.getByText(`Baixe em ${SITE}`, { exact: false }).waitFor();
    expect(await banner.getByText('Atualizar agora').count()).toBe(0);
    await page.close();
  }, 60_000);

  it('installs in place: one install for a double press, the progress line, then the failure', async () => {
    const { page, errors, banner } = await open({ update: UPDATE, channels: true });
    const idle = 'Atualize quando quiser — a versão atual segue funcionando.';
    await banner.getByText(idle, { exact: true }).waitFor();
    await banner.getByText(UPDATE.notes, { exact: true }).waitFor();
    await shoot(page, 'install');
    await page.screenshot({ path: join(SHOTS, 'home.png') });

    await banner.getByText('Atualizar agora', { exact: true }).evaluate((label) => {
      const button = label.closest('[role="button"]') as HTMLElement;
      button.click();
      button.click();
    });
    await banner.getByText('Baixando…', { exact: true }).waitFor();
    expect(await banner.getByRole('progressbar').count()).toBe(1);
    expect(await banner.getByText(UPDATE.notes).count()).toBe(0);
    expect(await banner.getByText('Depois').count()).toBe(0);

    await sendProgress(page, { stage: 'download', downloaded: 499, total: 1000 });
    await banner.getByText('Baixando… 50%', { exact: true }).waitFor();
    await shoot(page, 'install-progress');
    await sendProgress(page, { stage: 'verify' });
    await banner.getByText('Conferindo a assinatura…', { exact: true }).waitFor();
    await sendProgress(page, { stage: 'install' });
    await banner.getByText('Instalando… o NUVRA fecha e abre de novo sozinho.', { exact: true }).waitFor();
    expect(await hostCalls(page, 'update_install')).toBe(1);

    await failInstall(page, 'rede');
    const failure = 'Não foi possível baixar a atualização. Confira a internet e tente de novo.';
    await banner.getByText(failure, { exact: true }).waitFor();
    expect(await lineColor(page, failure)).toBe('rgb(244, 103, 108)');
    expect(await banner.getByRole('progressbar').count()).toBe(0);
    await banner.getByText('Tentar de novo', { exact: true }).waitFor();
    await shoot(page, 'install-failed');

    await banner.getByText('Tentar de novo', { exact: true }).click();
    await banner.getByText('Baixando…', { exact: true }).waitFor();
    expect(await hostCalls(page, 'update_install')).toBe(2);
    await failInstall(page, 'ocupado');
    await banner.getByText(idle, { exact: true }).waitFor();
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('shows nothing for a required update', async () => {
    const { page, banner } = await open({ update: { ...UPDATE, updateRequired: true }, channels: true });
    await expect.poll(() => hostCalls(page, '/device/config')).toBe(1);
    await page.waitForTimeout(500);
    expect(await banner.count()).toBe(0);
    await page.close();
  }, 60_000);

  it('follows the hourly release check: a newer release is shown, the running version hides it', async () => {
    for (const [release, after] of [
      [{ version: '2.0.95', url: `https://${SITE}/download/b.exe`, installable: true, sha256: 'ab' }, 'shown'],
      [{ version: '2.0.90', url: `https://${SITE}/download/c.exe`, installable: true, sha256: 'ab' }, 'hidden'],
    ] as const) {
      const { page, errors, banner } = await open({ update: UPDATE, release, channels: true }, { clock: true });
      await banner.getByText('Nova versão disponível (2.0.91)', { exact: true }).waitFor();
      await page.clock.fastForward('59:00');
      await page.waitForTimeout(200);
      expect(await hostCalls(page, '/device/app-release')).toBe(0);
      await page.clock.fastForward('01:00');
      if (after === 'shown') {
        await banner.getByText('Nova versão disponível (2.0.95)', { exact: true }).waitFor();
        // The configuration's notes give way to the release's (which has none).
        expect(await banner.getByText(UPDATE.notes).count()).toBe(0);
      } else {
        await banner.waitFor({ state: 'detached' });
      }
      expect(await hostCalls(page, '/device/app-release')).toBe(1);
      expect(errors).toEqual([]);
      await page.close();
    }
  }, 90_000);
});
