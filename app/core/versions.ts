// Version order and the update offer built from a release reply.

/** The reply of the service's release endpoint. */
export interface AppRelease {
  version?: string | null;
  url?: string | null;
  sha256?: string | null;
  sizeBytes?: number | null;
  installable?: boolean | null;
  platform?: string | null;
  versionCode?: number | null;
  requiresReinstall?: boolean | null;
  certSha256?: string | null;
}

/** Update information, from the device configuration or from a newer release. */
export interface UpdateInfo {
  platform?: string | null;
  latestVersion: string;
  minVersion: string | null;
  updateAvailable: boolean;
  updateRequired: boolean;
  installable: boolean;
  url: string;
  sha256?: string | null;
  sizeBytes?: number | null;
  versionCode?: number | null;
  notes: string;
  requiresReinstall: boolean;
  certSha256?: string;
}

const DIGITS = /^\d+$/;

function sign(n: number): -1 | 0 | 1 {
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

/** Compares digit strings of any length without turning them into numbers. */
function compareDigits(a: string, b: string): -1 | 0 | 1 {
  const x = a.replace(/^0+(?=\d)/, '');
  const y = b.replace(/^0+(?=\d)/, '');
  if (x.length !== y.length) return sign(x.length - y.length);
  return x < y ? -1 : x > y ? 1 : 0;
}

function compareText(a: string, b: string): -1 | 0 | 1 {
  return a < b ? -1 : a > b ? 1 : 0;
}

function numericPart(part: string | undefined): string {
  return part !== undefined && DIGITS.test(part) ? part : '0';
}

function comparePreRelease(a: string[], b: string[]): -1 | 0 | 1 {
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    const x = a[i] as string;
    const y = b[i] as string;
    const xNum = DIGITS.test(x);
    const yNum = DIGITS.test(y);
    const order = xNum && yNum ? compareDigits(x, y) : xNum ? -1 : yNum ? 1 : compareText(x, y);
    if (order !== 0) return order;
  }
  return sign(a.length - b.length);
}

function split(version: string): { core: string[]; pre: string[] | null } {
  const withoutBuild = version.split('+', 1)[0] ?? '';
  const dash = withoutBuild.indexOf('-');
  if (dash < 0) return { core: withoutBuild.split('.'), pre: null };
  return {
    core: withoutBuild.slice(0, dash).split('.'),
    pre: withoutBuild.slice(dash + 1).split('.'),
  };
}

/** -1, 0 or 1 as `a` sorts before, with, or after `b` (semantic-version order, lenient). */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const x = split(a);
  const y = split(b);
  for (let i = 0; i < Math.max(x.core.length, y.core.length); i++) {
    const order = compareDigits(numericPart(x.core[i]), numericPart(y.core[i]));
    if (order !== 0) return order;
  }
  if (x.pre === null || y.pre === null) {
    if (x.pre === y.pre) return 0;
    return x.pre === null ? 1 : -1;
  }
  return comparePreRelease(x.pre, y.pre);
}

/** The update offer for `release` when it is newer than `current`, else null. */
export function updateFromRelease(
  release: AppRelease | null | undefined,
  current: string,
): UpdateInfo | null {
  if (!release || !release.version || !release.url) return null;
  if (compareVersions(current, release.version) >= 0) return null;
  return {
    platform: release.platform,
    latestVersion: release.version,
    minVersion: null,
    updateAvailable: true,
    updateRequired: false,
    installable: Boolean(release.installable && release.sha256),
    url: release.url,
    sha256: release.sha256 ?? null,
    sizeBytes: release.sizeBytes,
    versionCode: release.versionCode,
    notes: '',
    requiresReinstall: Boolean(release.requiresReinstall),
    certSha256: release.certSha256 ?? '',
  };
}

/** The interface's version from its app manifest, "2.0.0" when the manifest has none. */
export function appVersionFrom(manifest: { version?: unknown } | null | undefined): string {
  const version = manifest?.version;
  return typeof version === 'string' && version !== '' ? version : '2.0.0';
}
