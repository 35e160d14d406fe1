import { describe, expect, it, vi } from 'vitest';

import type { UpdateInfo } from '../core/versions';
import type { OnUpdateProgress } from '../services/updater';
import { UPDATE_IN_PROGRESS } from '../services/updaterTexts';
import { IDLE_UPDATE_RUN, createUpdateRun, type UpdateRunState } from './useUpdateRunner';

const INFO = { latestVersion: '2.0.91', installable: true } as UpdateInfo;

/** An install that stays open until the test settles it, with its progress callback. */
function pendingInstall() {
  let progress: OnUpdateProgress = () => undefined;
  let settle: { resolve: () => void; reject: (e: unknown) => void } | null = null;
  const run = vi.fn(
    (_info: UpdateInfo, onProgress: OnUpdateProgress) =>
      new Promise<void>((resolve, reject) => {
        progress = onProgress;
        settle = { resolve, reject };
      }),
  );
  return {
    run,
    progress: (fraction: number, stage: string) => progress(fraction, stage),
    resolve: () => settle?.resolve(),
    reject: (e: unknown) => settle?.reject(e),
  };
}

function runner(run: ReturnType<typeof pendingInstall>['run'], emptyText = 'vazio') {
  let state: UpdateRunState = { ...IDLE_UPDATE_RUN, failed: 'antes', pct: 0.7, stage: 'verify' };
  const start = createUpdateRun((change) => {
    state = { ...state, ...change };
  }, emptyText, run);
  return { start, state: () => state };
}

describe('the update runner', () => {
  it('starts one install for presses made while one runs, and another after it ended', async () => {
    const install = pendingInstall();
    const { start, state } = runner(install.run);
    const first = start(INFO);
    void start(INFO);
    void start(INFO);
    expect(install.run).toHaveBeenCalledTimes(1);
    expect(state()).toEqual({ busy: true, failed: null, pct: 0, stage: null });

    install.progress(0.5, 'download');
    expect(state()).toMatchObject({ busy: true, pct: 0.5, stage: 'download' });
    install.reject(new Error('Não foi possível baixar a atualização. Confira a internet e tente de novo.'));
    await first;
    expect(state()).toMatchObject({
      busy: false,
      failed: 'Não foi possível baixar a atualização. Confira a internet e tente de novo.',
    });

    const second = start(INFO);
    expect(install.run).toHaveBeenCalledTimes(2);
    expect(state().failed).toBeNull();
    install.resolve();
    await second;
    expect(state()).toMatchObject({ busy: false, failed: null });
  });

  it('leaves an "ocupado" answer unshown, and shows its own text for an empty failure', async () => {
    for (const [failure, shown] of [
      [new Error(UPDATE_IN_PROGRESS), null],
      [new Error(''), 'vazio'],
      ['', 'vazio'],
      [undefined, 'vazio'],
    ] as const) {
      const install = pendingInstall();
      const { start, state } = runner(install.run);
      const done = start(INFO);
      install.reject(failure);
      await done;
      expect(state()).toMatchObject({ busy: false, failed: shown });
    }
  });
});
