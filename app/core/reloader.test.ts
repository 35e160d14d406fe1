import { expect, it, vi } from 'vitest';

import { latestOnly } from './reloader';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

it('drops the result or failure of a reload that a newer one overtook', async () => {
  const loads = [deferred<string>(), deferred<string>(), deferred<string>()];
  let i = 0;
  const apply = vi.fn();
  const reload = latestOnly(() => (loads[i++] as ReturnType<typeof deferred<string>>).promise, apply);

  const first = reload();
  const second = reload();
  loads[0]?.resolve('stale');
  loads[1]?.reject(new Error('newest failed'));
  await expect(first).resolves.toBeUndefined();
  await expect(second).rejects.toThrow('newest failed');
  expect(apply).not.toHaveBeenCalled();

  const third = reload();
  loads[2]?.resolve('fresh');
  await third;
  expect(apply).toHaveBeenCalledExactlyOnceWith('fresh');

  const fourth = deferred<string>();
  const fifth = deferred<string>();
  const queue = [fourth, fifth];
  const reload2 = latestOnly(() => (queue.shift() as typeof fourth).promise, apply);
  const a = reload2();
  const b = reload2();
  fifth.resolve('new');
  await b;
  fourth.reject(new Error('old failure'));
  await expect(a).resolves.toBeUndefined();
  expect(apply).toHaveBeenLastCalledWith('new');
});
