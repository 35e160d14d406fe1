import { describe, expect, it } from 'vitest';

import { appVersionFrom, compareVersions, updateFromRelease } from './versions';

describe('compareVersions', () => {
  it.each([
    ['2.0.90', '2.0.91', -1],
    ['2.0.91', '2.0.90', 1],
    ['2.0.9', '2.0.10', -1], // numeric, not text order
    ['2.0', '2.0.0', 0], // a missing part counts as 0
    ['2.x.1', '2.0.1', 0], // a non-numeric part counts as 0
    ['2.0.1+build.7', '2.0.1+other', 0], // build metadata ignored
    ['2.0.1-rc.1', '2.0.1', -1], // a pre-release sorts before the release
    ['2.0.1', '2.0.1-rc.1', 1],
    ['2.0.1-rc.2', '2.0.1-rc.10', -1], // numeric pre-release parts compare numerically
    ['2.0.1-1', '2.0.1-alpha', -1], // numbers before text
    ['2.0.1-alpha', '2.0.1-beta', -1],
    ['2.0.1-alpha', '2.0.1-alpha.1', -1], // fewer parts first
    ['2.0.1-beta+x', '2.0.1-beta', 0],
    ['10.0.0', '9.99.99', 1],
    ['99999999999999999999.0', '99999999999999999998.0', 1], // beyond float precision
    ['', '0.0.0', 0],
  ] as const)('%s vs %s is %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(-expected || 0);
  });
});

describe('updateFromRelease', () => {
  const release = {
    version: '2.0.91',
    url: 'https://nuvratv.one/d/NUVRA-2.0.91.exe',
    sha256: 'ab'.repeat(32),
    sizeBytes: 1234,
    installable: true,
    platform: 'windows',
    versionCode: 2091,
    requiresReinstall: false,
    certSha256: null,
  };

  it('offers a newer release with the fields filled in', () => {
    expect(updateFromRelease(release, '2.0.90')).toEqual({
      platform: 'windows',
      latestVersion: '2.0.91',
      minVersion: null,
      updateAvailable: true,
      updateRequired: false,
      installable: true,
      url: release.url,
      sha256: release.sha256,
      sizeBytes: 1234,
      versionCode: 2091,
      notes: '',
      requiresReinstall: false,
      certSha256: '',
    });
  });

  it.each([
    ['the same version', { ...release }, '2.0.91'],
    ['an older release', { ...release }, '2.1.0'],
    ['no version', { ...release, version: null }, '1.0.0'],
    ['no url', { ...release, url: '' }, '1.0.0'],
  ])('gives null for %s', (_, rel, current) => {
    expect(updateFromRelease(rel, current)).toBeNull();
  });

  it('is not installable without a digest', () => {
    expect(updateFromRelease({ ...release, sha256: null }, '2.0.90')?.installable).toBe(false);
    expect(updateFromRelease({ ...release, installable: false }, '2.0.90')?.installable).toBe(false);
    expect(updateFromRelease(null, '2.0.90')).toBeNull();
  });
});

it('reads the version from the manifest, 2.0.0 without one', () => {
  expect(appVersionFrom({ version: '2.0.90' })).toBe('2.0.90');
  expect(appVersionFrom({})).toBe('2.0.0');
  expect(appVersionFrom(null)).toBe('2.0.0');
});
