// Runs one install at a time and keeps its progress and failure for the screen.
import { useState } from 'react';

import type { UpdateInfo } from '../core/versions';
import { runUpdate, type OnUpdateProgress } from '../services/updater';
import { UPDATE_IN_PROGRESS, type UpdateStage } from '../services/updaterTexts';

export interface UpdateRunState {
  busy: boolean;
  /** The last fraction done, 0 to 1. */
  pct: number;
  stage: UpdateStage | null;
  /** The failure's text, or null. */
  failed: string | null;
}

export const IDLE_UPDATE_RUN: UpdateRunState = { busy: false, pct: 0, stage: null, failed: null };

/** Shown by the status screen's runner when a failure carries no text. */
export const RUNNER_EMPTY_FAILURE_TEXT = 'Não foi possível atualizar agora.';

export type RunUpdateFn = (info: UpdateInfo, onProgress: OnUpdateProgress) => Promise<void>;

/**
 * A run function that starts one install at a time. The guard is a plain flag, not render
 * state, so two presses before the next render still start only one install. An "ocupado"
 * answer leaves the screen alone: the install already running owns the progress.
 */
export function createUpdateRun(
  update: (change: Partial<UpdateRunState>) => void,
  emptyFailureText: string,
  run: RunUpdateFn = runUpdate,
): (info: UpdateInfo) => Promise<void> {
  let running = false;
  return async (info) => {
    if (running) return;
    running = true;
    update({ busy: true, failed: null, pct: 0, stage: null });
    try {
      await run(info, (pct, stage) => update({ pct, stage }));
    } catch (failure) {
      const message = failure instanceof Error ? failure.message : String(failure ?? '');
      if (message !== UPDATE_IN_PROGRESS) update({ failed: message || emptyFailureText });
    } finally {
      running = false;
      update({ busy: false });
    }
  };
}

/** One install runner for the component's life. */
export function useUpdateRun(
  emptyFailureText: string,
): UpdateRunState & { run: (info: UpdateInfo) => Promise<void> } {
  const [state, setState] = useState(IDLE_UPDATE_RUN);
  const [run] = useState(() =>
    createUpdateRun((change) => setState((before) => ({ ...before, ...change })), emptyFailureText),
  );
  return { ...state, run };
}

/** The status screen's runner; this platform never needs an install permission. */
export function useUpdateRunner(): UpdateRunState & {
  needPerm: false;
  run: (info: UpdateInfo) => Promise<void>;
} {
  return { ...useUpdateRun(RUNNER_EMPTY_FAILURE_TEXT), needPerm: false };
}
