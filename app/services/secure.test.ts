import { describe, expect, it, vi } from 'vitest';

import type { InvokeFn } from './host';
import { createSecure, secure, type KeyValueStorage } from './secure';

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => void data.set(key, value),
    removeItem: (key) => void data.delete(key),
  };
}

const KEY = 'nuvra.device.token';

describe('secure inside the host', () => {
  it('maps get, set and del onto the three host commands', async () => {
    const invoke = vi.fn<InvokeFn>(async () => null);
    const storage = memoryStorage();
    const store = createSecure(() => invoke, () => storage);
    await store.set(KEY, 'ção-1');
    await store.get(KEY);
    await store.del(KEY);
    expect(invoke.mock.calls).toEqual([
      ['secure_set', { key: KEY, value: 'ção-1' }],
      ['secure_get', { key: KEY }],
      ['secure_del', { key: KEY }],
    ]);
    expect(storage.data.size).toBe(0);
  });

  it.each([
    ['a stored text', 'abc', 'abc'],
    ['the empty text', '', ''],
    ['null', null, null],
    ['nothing', undefined, null],
    ['a number', 12, null],
    ['an object', { value: 'x' }, null],
  ])('get of %s gives %j', async (_name, reply, expected) => {
    const store = createSecure(() => vi.fn<InvokeFn>(async () => reply), () => null);
    expect(await store.get(KEY)).toBe(expected);
  });

  it('hides every host failure: get gives null, set and del resolve', async () => {
    const invoke = vi.fn<InvokeFn>(() => Promise.reject('chave desconhecida'));
    const store = createSecure(() => invoke, () => memoryStorage());
    await expect(store.get('nuvra.vpn.wg')).resolves.toBeNull();
    await expect(store.set(KEY, 'x'.repeat(2000))).resolves.toBeUndefined();
    await expect(store.del(KEY)).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledTimes(3);
  });

  it('looks the bridge up on every call and never caches values', async () => {
    let invoke: InvokeFn | null = null;
    const storage = memoryStorage();
    const store = createSecure(() => invoke, () => storage);
    await store.set(KEY, 'browser');
    invoke = vi.fn<InvokeFn>(async () => 'host');
    expect(await store.get(KEY)).toBe('host');
    expect(await store.get(KEY)).toBe('host');
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});

describe('secure outside the host (sessionStorage)', () => {
  it('set then get returns the value; del removes it', async () => {
    const storage = memoryStorage();
    const store = createSecure(() => null, () => storage);
    expect(await store.get(KEY)).toBeNull();
    await store.set(KEY, 'v1');
    await store.set(KEY, 'v2');
    expect(await store.get(KEY)).toBe('v2');
    await store.del(KEY);
    expect(await store.get(KEY)).toBeNull();
  });

  it('a bridge lookup that throws counts as no bridge', async () => {
    const storage = memoryStorage();
    const store = createSecure(
      () => {
        throw new Error('blocked');
      },
      () => storage,
    );
    await store.set(KEY, 'v');
    expect(storage.data.get(KEY)).toBe('v');
  });

  it.each([
    ['missing', () => null],
    [
      'throwing on access',
      () => {
        throw new DOMException('denied', 'SecurityError');
      },
    ],
  ])('an unavailable storage (%s): get gives null, set and del do nothing', async (_n, get) => {
    const store = createSecure(() => null, get as () => KeyValueStorage | null);
    await expect(store.set(KEY, 'v')).resolves.toBeUndefined();
    await expect(store.get(KEY)).resolves.toBeNull();
    await expect(store.del(KEY)).resolves.toBeUndefined();
  });

  it('a full storage rejects set; failing reads and deletes stay silent', async () => {
    const quota = new DOMException('full', 'QuotaExceededError');
    const broken: KeyValueStorage = {
      getItem: () => {
        throw new Error('read');
      },
      setItem: () => {
        throw quota;
      },
      removeItem: () => {
        throw new Error('remove');
      },
    };
    const store = createSecure(() => null, () => broken);
    await expect(store.set(KEY, 'v')).rejects.toBe(quota);
    await expect(store.get(KEY)).resolves.toBeNull();
    await expect(store.del(KEY)).resolves.toBeUndefined();
  });

  it('the page-wide store works without a window at all', async () => {
    await expect(secure.set(KEY, 'v')).resolves.toBeUndefined();
    await expect(secure.get(KEY)).resolves.toBeNull();
  });
});
