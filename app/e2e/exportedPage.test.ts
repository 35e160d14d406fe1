// The exported site, served and rendered in a real Chromium: once as a plain browser page
// and once with the desktop host's objects injected before any page script, as the host does.

import { describe, expect, it } from 'vitest';

import { missingPrerequisites, openHome, servedInChromium } from './distServer';

const MISSING = missingPrerequisites();

/** Runs in the page before its scripts: a stand-in for the host's injected objects. */
function injectHost(): void {
  const w = window as unknown as Record<string, unknown>;
  const calls: unknown[] = [];
  let full = false;
  w.__hostCalls = calls;
  w.__NUVRA_INTERNALS__ = {};
  w.__NUVRA__ = {
    invoke: (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      if (cmd === 'http_fetch') return Promise.resolve({ status: 200, headers: [], body: 'host' });
      return Promise.reject('Command ' + cmd + ' not found');
    },
    window: {
      isFullscreen: () => Promise.resolve(full),
      setFullscreen: (on: boolean) => {
        calls.push(['setFullscreen', on]);
        full = on;
        return Promise.resolve();
      },
    },
  };
}

describe.skipIf(MISSING.length > 0)('the exported page in Chromium', () => {
  const rig = servedInChromium();

  async function open(inHost: boolean) {
    const { page, errors } = await openHome(rig, { setUp: inHost ? injectHost : undefined });
    // fonts.check() is true when no face matches at all, so look for the loaded face itself.
    await page.waitForFunction(
      () => {
        let loaded = false;
        document.fonts.forEach((f) => {
          if (f.family.includes('Sora_700Bold') && f.status === 'loaded') loaded = true;
        });
        return loaded;
      },
      null,
      { timeout: 15_000 },
    );
    return { page, errors };
  }

  it('renders the title in Sora on a dark background, without errors', async () => {
    const { page, errors } = await open(false);
    const style = await page.getByText('NUVRA', { exact: true }).evaluate((el) => {
      const s = getComputedStyle(el);
      const screen = el.parentElement ? getComputedStyle(el.parentElement) : null;
      return { font: s.fontFamily, color: s.color, background: screen?.backgroundColor };
    });
    expect(style.font).toContain('Sora_700Bold');
    expect(style.color).toBe('rgb(255, 255, 255)');
    expect(style.background).toBe('rgb(11, 10, 9)');
    expect(await page.evaluate(() => Object.isFrozen(Object.prototype))).toBe(false);
    // The application's icon is in the bundle under the name the host looks for, and the
    // site has a favicon.
    const icon = await page.locator('img').first().evaluate((img) => ({
      src: (img as HTMLImageElement).currentSrc || (img as HTMLImageElement).src,
      width: (img as HTMLImageElement).naturalWidth,
    }));
    expect(icon.src).toMatch(/\/assets\/assets\/images\/nuvra-icon\.[0-9a-f]{32}\.png$/);
    expect(icon.width).toBe(256);
    const favicon = await page.evaluate(async () =>
      Array.from(new Uint8Array(await (await fetch('/favicon.ico')).arrayBuffer()).slice(0, 4)),
    );
    expect(favicon).toEqual([0, 0, 1, 0]);
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);

  it('inside the host: renders with a frozen prototype, bridges fetch, and F11 toggles', async () => {
    const { page, errors } = await open(true);
    expect(await page.evaluate(() => Object.isFrozen(Object.prototype))).toBe(true);
    const text = await page.evaluate(async () => (await fetch('https://api.example.com/x')).text());
    expect(text).toBe('host');
    await page.keyboard.press('F11');
    await page.waitForFunction(() =>
      ((window as unknown as { __hostCalls: unknown[][] }).__hostCalls ?? []).some(
        (c) => c[0] === 'setFullscreen' && c[1] === true,
      ),
    );
    await page.keyboard.press('Escape');
    await page.waitForFunction(() =>
      ((window as unknown as { __hostCalls: unknown[][] }).__hostCalls ?? []).some(
        (c) => c[0] === 'setFullscreen' && c[1] === false,
      ),
    );
    expect(errors).toEqual([]);
    await page.close();
  }, 60_000);
});
