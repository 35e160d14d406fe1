// Serves the exported site like the host's asset protocol: unknown paths fall back to
// /index.html. Shared by the rendered-page tests.
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';

import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const DIST = resolve(__dirname, '..', 'dist');
export const CHROMIUM = '/usr/bin/chromium';
/** Screenshots kept as test artefacts. */
export const ARTIFACTS = resolve(__dirname, '..', 'test-artifacts');

/** What the rendered-page tests lack on this machine (empty when they can run). */
export function missingPrerequisites(): string[] {
  const missing = [
    existsSync(join(DIST, 'index.html')) ? null : 'app/dist (run `npm run export` first)',
    existsSync(CHROMIUM) ? null : CHROMIUM,
  ].filter((m): m is string => m !== null);
  if (missing.length > 0) {
    const text = `rendered-page tests need ${missing.join(' and ')}`;
    if (process.env.CI) throw new Error(text);
    console.warn(`skipping: ${text}`);
  }
  return missing;
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.ttf': 'font/ttf',
  '.png': 'image/png',
  '.ico': 'image/vnd.microsoft.icon',
  '.json': 'application/json',
};

export async function serveDist(): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(DIST, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return { server, base: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

export interface ChromiumRig {
  /** The headless Chromium, launched before the suite's tests. */
  browser: Browser;
  /** The served export's origin, such as "http://127.0.0.1:40123". */
  base: string;
}

/**
 * For a describe block: serves the export and launches Chromium before its tests, and
 * closes both after them. The returned object is filled in before the first test runs.
 */
export function servedInChromium(): ChromiumRig {
  const rig = {} as ChromiumRig;
  let server: Server | undefined;
  beforeAll(async () => {
    ({ server, base: rig.base } = await serveDist());
    rig.browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ['--no-sandbox', '--headless'],
    });
  }, 30_000);
  afterAll(async () => {
    await rig.browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(undefined)));
  });
  return rig;
}

export interface OpenedHome {
  page: Page;
  /** The page's uncaught errors, in order. */
  errors: string[];
}

export interface OpenHomeOptions<Arg> {
  /** Runs in the page before its own scripts, with `arg` (as the host injects its objects). */
  setUp?: (arg: Arg) => void;
  arg?: Arg;
  /** Installs playwright's fake clock before the page loads. */
  clock?: boolean;
}

/** Opens the export's home screen in a new page and waits for its title. */
export async function openHome<Arg>(
  rig: ChromiumRig,
  { setUp, arg, clock = false }: OpenHomeOptions<Arg> = {},
): Promise<OpenedHome> {
  const page = await rig.browser.newPage({ viewport: { width: 1280, height: 720 } });
  const errors: string[] = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  if (clock) await page.clock.install();
  // playwright serialises the function and passes `arg` through JSON unchanged.
  if (setUp) await page.addInitScript(setUp as (arg: unknown) => void, arg);
  await page.goto(`${rig.base}/`);
  await page.getByText('NUVRA', { exact: true }).waitFor({ timeout: 15_000 });
  return { page, errors };
}
