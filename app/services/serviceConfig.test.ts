import { afterEach, describe, expect, it, vi } from 'vitest';

// The module reads the environment once, as it loads: each case sets it, then loads afresh.
async function siteHostWith(configured: string | undefined): Promise<string> {
  vi.stubEnv('EXPO_PUBLIC_NUVRA_SITE_HOST', configured);
  vi.resetModules();
  return (await import('./serviceConfig')).SITE_HOST;
}

describe('the site host', () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    { setting: 'not configured', configured: undefined, host: 'nuvratv.one' },
    { setting: 'configured empty', configured: '', host: 'nuvratv.one' },
    { setting: 'configured', configured: 'test.example', host: 'test.example' },
  ])('$setting is $host', async ({ configured, host }) => {
    expect(await siteHostWith(configured)).toBe(host);
  });
});
