// Asks the service hourly for its newest desktop release, so a version published after the
// device configuration was loaded is still offered.
import { useEffect, useState } from 'react';

import { updateFromRelease, type UpdateInfo } from '../core/versions';
import { APP_VERSION } from '../services/appVersion';
import { runningInHost } from '../services/installFetchBridge';
import { useSession } from '../services/session';

export const RELEASE_CHECK_EVERY_MS = 3_600_000;
export const RELEASE_PLATFORM = 'windows';

/**
 * Runs `check` every hour, the first time one period after the start, and hands each
 * answer to `onFound`. A failed check is skipped; an answer that arrives after the stop
 * is dropped. Returns the stop function.
 */
export function startReleaseChecks(
  check: () => Promise<UpdateInfo | null>,
  onFound: (found: UpdateInfo | null) => void,
): () => void {
  let stopped = false;
  const handle = setInterval(() => {
    check().then(
      (found) => {
        if (!stopped) onFound(found);
      },
      () => undefined,
    );
  }, RELEASE_CHECK_EVERY_MS);
  return () => {
    stopped = true;
    clearInterval(handle);
  };
}

/** A check's answer, and the configuration value that was current when it was asked. */
export interface ReleaseCheckResult {
  config: UpdateInfo | null;
  found: UpdateInfo | null;
}

/**
 * The update to show: the configuration's own until a check has answered for this very
 * configuration value; then the configuration marked as nothing newer, or overlaid with the
 * newer release while keeping what the configuration demands (its minimum version and
 * whether the update is required).
 */
export function releaseCheckView(
  config: UpdateInfo | null,
  result: ReleaseCheckResult | null,
): UpdateInfo | null {
  if (!result || result.config !== config) return config;
  const { found } = result;
  if (!found) return config ? { ...config, updateAvailable: false } : null;
  if (!config) return found;
  return { ...config, ...found, minVersion: config.minVersion, updateRequired: config.updateRequired };
}

/** The update to show for the configuration's `config`, checked hourly inside the host. */
export function useReleaseCheck(
  config: UpdateInfo | null,
  inHost: boolean = runningInHost,
): UpdateInfo | null {
  const { api } = useSession();
  const [result, setResult] = useState<ReleaseCheckResult | null>(null);

  useEffect(() => {
    if (!inHost) return undefined;
    return startReleaseChecks(
      async () => updateFromRelease(await api.appRelease(RELEASE_PLATFORM), APP_VERSION),
      (found) => setResult({ config, found }),
    );
  }, [api, config, inHost]);

  return inHost ? releaseCheckView(config, result) : config;
}
