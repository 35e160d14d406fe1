// Installing an update through the desktop host. The page never names a version or an
// address: the host asks its own update endpoint, downloads only from the service's site and
// checks the signature; the page only starts it and follows the progress.
import type { UpdateInfo } from '../core/versions';
import { lookupChannel, lookupInvoke, type HostChannel, type InvokeFn } from './host';
import { runningInHost } from './installFetchBridge';
import {
  NOT_INSTALLABLE_TEXT,
  NO_SELF_UPDATE_TEXT,
  progressStep,
  updateFailureText,
  type UpdateStage,
} from './updaterTexts';

export type OnUpdateProgress = (fraction: number, stage: UpdateStage) => void;

/** What an install needs of the host: its invoke function and its progress channels. */
export interface UpdateBridge {
  invoke: InvokeFn;
  openChannel: () => HostChannel;
}

/** The host's bridge for an install, or null outside the host or when it lacks a part. */
export function lookupUpdateBridge(
  inHost: boolean = runningInHost,
  scope: unknown = globalThis,
): UpdateBridge | null {
  if (!inHost) return null;
  const invoke = lookupInvoke(scope);
  const openChannel = lookupChannel(scope);
  return invoke && openChannel ? { invoke, openChannel } : null;
}

export function canDesktopUpdate(bridge: UpdateBridge | null = lookupUpdateBridge()): boolean {
  return bridge !== null;
}

export function canAutoUpdate(info: UpdateInfo, bridge = lookupUpdateBridge()): boolean {
  return info.installable === true && canDesktopUpdate(bridge);
}

export function needsReinstall(info: UpdateInfo): boolean {
  return info.updateAvailable && info.requiresReinstall;
}

/**
 * Runs the host's install. It settles only when the host answers, which a successful
 * install never does (the program exits once the installer starts); a failure rejects with
 * an Error whose message is the user's text.
 */
export async function runDesktopUpdate(
  onProgress: OnUpdateProgress,
  bridge: UpdateBridge | null = lookupUpdateBridge(),
): Promise<void> {
  if (!bridge) throw new Error(NO_SELF_UPDATE_TEXT);
  const channel = bridge.openChannel();
  channel.listen((message) => {
    const step = progressStep(message);
    if (step) onProgress(step.fraction, step.stage);
  });
  try {
    await bridge.invoke('update_install', { onProgress: channel.handle });
  } catch (failure) {
    throw new Error(updateFailureText(failure));
  }
}

/** Installs `info` when this build can install it in place, else points to the site. */
export async function runUpdate(
  info: UpdateInfo,
  onProgress: OnUpdateProgress,
  bridge: UpdateBridge | null = lookupUpdateBridge(),
): Promise<void> {
  if (!canAutoUpdate(info, bridge)) throw new Error(NOT_INSTALLABLE_TEXT);
  return runDesktopUpdate(onProgress, bridge);
}
