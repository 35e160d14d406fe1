import { afterEach, describe, expect, it, vi } from 'vitest';

import type { InvokeFn } from './host';
import {
  ABORTED_TEXT,
  BAD_HOST_REPLY_TEXT,
  createBridgedFetch,
  headerPairs,
  installFetchBridge,
  isBridged,
  NO_HOST_INVOKE_TEXT,
  NO_NATIVE_FETCH_TEXT,
  runningInHost,
  type FetchFn,
} from './installFetchBridge';

const OK_RECORD = { status: 200, headers: [], body: 'ok' };

function fakeInvoke(reply: unknown = OK_RECORD) {
  return vi.fn<InvokeFn>(async () => reply);
}

function fakePageFetch() {
  return vi.fn<FetchFn>(async () => new Response('from page'));
}

/** A host call that settles only when the test says so. */
function deferredInvoke() {
  let resolve!: (value: unknown) => void;
  let reject!: (reason: unknown) => void;
  const invoke = vi.fn<InvokeFn>(
    () =>
      new Promise((res, rej) => {
        resolve = res;
        reject = rej;
      }),
  );
  return { invoke, resolve: (v: unknown) => resolve(v), reject: (r: unknown) => reject(r) };
}

afterEach(() => {
  vi.useRealTimers();
});

// Stand-ins for an embedding that serves its own protocols on http(s) hosts.
const INTERNAL = ['ipc.localhost', 'nuvra.localhost'];

describe('isBridged', () => {
  it.each([
    ['https://api.example.com/v1', true],
    ['http://example.com', true],
    ['HTTPS://EXAMPLE.COM/path', true],
    ['HtTp://example.com:8080/', true],
    ['/relative/path', false],
    ['relative', false],
    ['data:text/plain,hello', false],
    ['blob:https://example.com/0b1c', false],
    ['ftp://example.com/file', false],
    ['https://', false],
    ['https://exa mple.com/', false],
    ['https://ipc.localhost/cmd', false],
    ['http://IPC.localhost/cmd', false],
    ['https://nuvra.localhost/index.html', false],
    ['https://NUVRA.LOCALHOST/', false],
    ['https://ipc.localhost.example.com/', true],
    [' https://example.com', false],
  ])('%s -> %s', (url, expected) => {
    expect(isBridged(url, INTERNAL)).toBe(expected);
  });

  it('by default no http(s) host escapes the host’s network rules', () => {
    for (const url of ['https://ipc.localhost/x', 'http://app/', 'http://localhost:8081/']) {
      expect(isBridged(url)).toBe(true);
    }
  });
});

describe('headerPairs', () => {
  it.each([[undefined], [null], ['']])('%s gives no pairs', (value) => {
    expect(headerPairs(value)).toEqual([]);
  });

  it('passes an array through unchanged, even when its entries are not pairs', () => {
    const odd = [['a'], ['b', 'c', 'd'], 'x'];
    expect(headerPairs(odd)).toBe(odd);
  });

  it('reads Headers, Map and plain objects in their iteration order', () => {
    const headers = new Headers({ 'X-B': '2', Accept: 'application/json' });
    expect(headerPairs(headers)).toEqual([
      ['accept', 'application/json'],
      ['x-b', '2'],
    ]);
    const map = new Map([
      ['Z-First', '1'],
      ['A-Second', '2'],
    ]);
    expect(headerPairs(map)).toEqual([
      ['Z-First', '1'],
      ['A-Second', '2'],
    ]);
    expect(headerPairs({ Authorization: 'Bearer t', 'X-App-Version': '2.0.90' })).toEqual([
      ['Authorization', 'Bearer t'],
      ['X-App-Version', '2.0.90'],
    ]);
  });

  it('takes only own enumerable entries of a plain object', () => {
    const inherited = Object.create({ Inherited: 'no' }) as Record<string, string>;
    inherited.Own = 'yes';
    Object.defineProperty(inherited, 'Hidden', { value: 'no', enumerable: false });
    expect(headerPairs(inherited)).toEqual([['Own', 'yes']]);
  });
});

describe('bridgedFetch: what reaches the page fetch', () => {
  it.each([
    '/api/local',
    'data:text/plain,hi',
    'blob:https://x.example/1',
    'https://ipc.localhost/x',
    'https://not a url',
  ])('%s goes to the page fetch with the caller’s own arguments', async (url) => {
    const invoke = fakeInvoke();
    const pageFetch = fakePageFetch();
    const init = { method: 'post', body: 'b', headers: { A: '1' } };
    const res = await createBridgedFetch(invoke, pageFetch, INTERNAL)(url, init);
    expect(await res.text()).toBe('from page');
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(pageFetch.mock.calls[0]?.[0]).toBe(url);
    expect(pageFetch.mock.calls[0]?.[1]).toBe(init);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('fails with a plain Error when there is no page fetch to delegate to', async () => {
    const run = createBridgedFetch(fakeInvoke(), null)('data:text/plain,x');
    await expect(run).rejects.toThrow(NO_NATIVE_FETCH_TEXT);
    await run.catch((error: unknown) => {
      expect(error).toBeInstanceOf(Error);
      expect(error).not.toBeInstanceOf(TypeError);
      expect((error as Error).message).toBe('sem fetch nativo para delegar');
    });
  });
});

describe('bridgedFetch: the http_fetch arguments', () => {
  const cases: {
    name: string;
    input: () => RequestInfo | URL;
    init?: RequestInit;
    args: Record<string, unknown>;
  }[] = [
    {
      name: 'defaults to GET with no headers and no body',
      input: () => 'https://a.example/x',
      args: { url: 'https://a.example/x', method: 'GET', headers: [] },
    },
    {
      name: 'upper-cases a lower-case method',
      input: () => 'https://a.example/x',
      init: { method: 'patch' },
      args: { url: 'https://a.example/x', method: 'PATCH', headers: [] },
    },
    {
      name: 'keeps blanks around a method for the host to trim',
      input: () => 'https://a.example/x',
      init: { method: ' post ' },
      args: { url: 'https://a.example/x', method: ' POST ', headers: [] },
    },
    {
      name: 'sends a number body as its text',
      input: () => 'https://a.example/x',
      init: { method: 'POST', body: 5 as unknown as BodyInit },
      args: { url: 'https://a.example/x', method: 'POST', headers: [], body: '5' },
    },
    {
      name: 'sends no body for a null body',
      input: () => 'https://a.example/x',
      init: { body: null, method: null as unknown as string },
      args: { url: 'https://a.example/x', method: 'GET', headers: [] },
    },
    {
      name: 'keeps an empty text body',
      input: () => 'https://a.example/x',
      init: { method: 'PUT', body: '' },
      args: { url: 'https://a.example/x', method: 'PUT', headers: [], body: '' },
    },
    {
      name: 'takes a URL object’s text, exactly as the URL writes it',
      input: () => new URL('HTTPS://A.Example/p?q=1'),
      args: { url: 'https://a.example/p?q=1', method: 'GET', headers: [] },
    },
    {
      name: 'takes only the URL of a Request, never its method, headers or body',
      input: () =>
        new Request('https://a.example/form', {
          method: 'POST',
          body: 'secret',
          headers: { 'X-R': '1' },
        }),
      args: { url: 'https://a.example/form', method: 'GET', headers: [] },
    },
    {
      name: 'passes header pairs from a Headers object',
      input: () => 'http://a.example/',
      init: { headers: new Headers([['Accept', 'text/plain']]) },
      args: { url: 'http://a.example/', method: 'GET', headers: [['accept', 'text/plain']] },
    },
  ];

  it.each(cases)('$name', async ({ input, init, args }) => {
    const invoke = fakeInvoke();
    await createBridgedFetch(invoke, fakePageFetch())(input(), init);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0]?.[0]).toBe('http_fetch');
    expect(invoke.mock.calls[0]?.[1]).toStrictEqual(args);
  });

  it('treats a null init as no options', async () => {
    const invoke = fakeInvoke();
    await createBridgedFetch(invoke, null)('https://a.example/', null as unknown as RequestInit);
    expect(invoke.mock.calls[0]?.[1]).toStrictEqual({
      url: 'https://a.example/',
      method: 'GET',
      headers: [],
    });
  });

  it('fails clearly when a bridged URL has no host to go to', async () => {
    await expect(createBridgedFetch(null, fakePageFetch())('https://a.example/')).rejects.toThrow(
      new TypeError(NO_HOST_INVOKE_TEXT),
    );
  });
});

describe('bridgedFetch: the Response built from the host record', () => {
  it.each([204, 205, 304])('status %i gets a null body even when the host sent text', async (status) => {
    const res = await createBridgedFetch(fakeInvoke({ status, headers: [], body: 'junk' }), null)(
      'https://a.example/',
    );
    expect(res.status).toBe(status);
    expect(res.body).toBeNull();
  });

  it('keeps status, headers in order, and the body text; nothing else', async () => {
    const record = {
      status: 201,
      headers: [
        ['Content-Type', 'application/json'],
        ['Set-Cookie', 'a=1'],
        ['X-Multi', 'one'],
        ['X-Multi', 'two'],
      ],
      body: '{"ok":true}',
    };
    const res = await createBridgedFetch(fakeInvoke(record), null)('https://a.example/');
    expect(res.status).toBe(201);
    expect(res.statusText).toBe('');
    expect(res.url).toBe('');
    expect(res.redirected).toBe(false);
    expect(res.headers.get('content-type')).toBe('application/json');
    expect(res.headers.get('x-multi')).toBe('one, two');
    expect(await res.json()).toEqual({ ok: true });
  });

  it('gives an empty body for a 200 with empty text, and accepts a record without headers', async () => {
    const res = await createBridgedFetch(fakeInvoke({ status: 200, body: '' }), null)(
      'https://a.example/',
    );
    expect(res.body).not.toBeNull();
    expect(await res.text()).toBe('');
    expect(res.status).toBe(200);
  });

  it('rejects with the Response constructor’s own error for a status it refuses', async () => {
    const run = createBridgedFetch(fakeInvoke({ status: 99, headers: [], body: '' }), null)(
      'https://a.example/',
    );
    await expect(run).rejects.toBeInstanceOf(RangeError);
  });

  it.each([
    ['null', null],
    ['a text', 'ok'],
    ['a text status', { status: '200', headers: [], body: '' }],
    ['a fractional status', { status: 200.5, headers: [], body: '' }],
    ['no body', { status: 200, headers: [] }],
    ['headers as an object', { status: 200, headers: { a: 'b' }, body: '' }],
    ['a one-string header entry', { status: 200, headers: [['a']], body: '' }],
    ['a non-text header value', { status: 200, headers: [['a', 1]], body: '' }],
  ])('refuses a malformed host record: %s', async (_name, record) => {
    await expect(createBridgedFetch(fakeInvoke(record), null)('https://a.example/')).rejects.toThrow(
      new TypeError(BAD_HOST_REPLY_TEXT),
    );
  });
});

describe('bridgedFetch: host failures', () => {
  it('turns a host text into a TypeError carrying exactly that text', async () => {
    const invoke = vi.fn<InvokeFn>(() => Promise.reject('dns: tempo esgotado (timeout)'));
    const run = createBridgedFetch(invoke, null)('https://a.example/');
    await expect(run).rejects.toBeInstanceOf(TypeError);
    await expect(run).rejects.toHaveProperty('message', 'dns: tempo esgotado (timeout)');
  });

  it.each([
    ['an Error', new Error('boom')],
    ['an object', { code: 7 }],
    ['a number', 42],
  ])('rethrows %s unchanged', async (_name, reason) => {
    const invoke = vi.fn<InvokeFn>(() => Promise.reject(reason));
    await expect(createBridgedFetch(invoke, null)('https://a.example/')).rejects.toBe(reason);
  });
});

describe('bridgedFetch: aborting', () => {
  it('refuses an already aborted signal without calling the host, with a new error each time', async () => {
    const invoke = fakeInvoke();
    const bridged = createBridgedFetch(invoke, null);
    const controller = new AbortController();
    controller.abort();
    const errors = await Promise.all(
      [1, 2].map(() =>
        bridged('https://a.example/', { signal: controller.signal }).catch((e: unknown) => e),
      ),
    );
    for (const error of errors) {
      expect(error).toBeInstanceOf(DOMException);
      expect(error).toMatchObject({ name: 'AbortError', message: ABORTED_TEXT });
    }
    expect(errors[0]).not.toBe(errors[1]);
    expect(invoke).not.toHaveBeenCalled();
  });

  it('uses a Request’s own signal when the init has none', async () => {
    const invoke = fakeInvoke();
    const controller = new AbortController();
    controller.abort();
    const request = new Request('https://a.example/', { signal: controller.signal });
    await expect(createBridgedFetch(invoke, null)(request)).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(invoke).not.toHaveBeenCalled();
  });

  it('rejects at once when aborted mid-call; the late host reply is dropped quietly', async () => {
    vi.useFakeTimers();
    const host = deferredInvoke();
    const controller = new AbortController();
    const removeSpy = vi.spyOn(controller.signal, 'removeEventListener');
    const run = createBridgedFetch(host.invoke, null)('https://a.example/', {
      signal: controller.signal,
    });
    const outcome = run.then(
      () => 'resolved',
      (e: unknown) => e,
    );
    setTimeout(() => controller.abort(), 1000);
    await vi.advanceTimersByTimeAsync(1000);
    const error = await outcome;
    expect(error).toMatchObject({ name: 'AbortError', message: ABORTED_TEXT });
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(removeSpy).toHaveBeenCalledWith('abort', expect.any(Function));
    // The host finishes later with a failure; nothing must surface as an unhandled rejection.
    host.reject('tempo esgotado');
    await vi.advanceTimersByTimeAsync(25_000);
  });

  it('a signal that never aborts is released when the call ends, either way', async () => {
    for (const settle of ['resolve', 'reject'] as const) {
      const host = deferredInvoke();
      const controller = new AbortController();
      const removeSpy = vi.spyOn(controller.signal, 'removeEventListener');
      const run = createBridgedFetch(host.invoke, null)('https://a.example/', {
        signal: controller.signal,
      });
      if (settle === 'resolve') host.resolve(OK_RECORD);
      else host.reject('falhou');
      await run.catch(() => undefined);
      expect(removeSpy).toHaveBeenCalledWith('abort', expect.any(Function));
      // Aborting afterwards changes nothing for the finished call.
      controller.abort();
    }
  });
});

describe('installFetchBridge', () => {
  function scope(extra: Record<string, unknown>) {
    const original = vi.fn(async function (this: unknown) {
      return new Response(this === target ? 'bound' : 'unbound');
    });
    const target = { fetch: original, ...extra } as unknown as typeof globalThis;
    return { target, original };
  }

  it('outside the host: nothing is frozen or replaced', () => {
    const freeze = vi.fn();
    const { target, original } = scope({ window: {} });
    const result = installFetchBridge(target, freeze);
    expect(result.runningInHost).toBe(false);
    expect(freeze).not.toHaveBeenCalled();
    expect(target.fetch).toBe(original);
  });

  it('inside the host without an invoke function: frozen, but the page keeps its fetch', () => {
    const freeze = vi.fn();
    const { target, original } = scope({
      window: { __NUVRA_INTERNALS__: {} },
      __NUVRA__: {},
    });
    const result = installFetchBridge(target, freeze);
    expect(result.runningInHost).toBe(true);
    expect(freeze).toHaveBeenCalledTimes(1);
    expect(target.fetch).toBe(original);
  });

  it('an invoke lookup that throws counts as no invoke function', () => {
    const freeze = vi.fn();
    const { target, original } = scope({ window: { __NUVRA_INTERNALS__: {} } });
    Object.defineProperty(target, '__NUVRA__', {
      get() {
        throw new Error('no access');
      },
    });
    expect(installFetchBridge(target, freeze).runningInHost).toBe(true);
    expect(target.fetch).toBe(original);
  });

  it('inside the host: replaces fetch, keeping the old one bound for other URLs', async () => {
    const freeze = vi.fn();
    const invoke = vi.fn(async () => ({ status: 200, headers: [], body: 'via host' }));
    const { target, original } = scope({
      window: { __NUVRA_INTERNALS__: {} },
      __NUVRA__: { invoke },
    });
    const result = installFetchBridge(target, freeze);
    expect(target.fetch).toBe(result.bridgedFetch);
    expect(await (await target.fetch('https://a.example/')).text()).toBe('via host');
    expect(await (await target.fetch('/local')).text()).toBe('bound');
    expect(original).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('a fetch that cannot be replaced is kept, without failing the load', () => {
    const original = vi.fn();
    const target = {
      window: { __NUVRA_INTERNALS__: {} },
      __NUVRA__: { invoke: vi.fn() },
    } as unknown as typeof globalThis;
    Object.defineProperty(target, 'fetch', { value: original, writable: false });
    expect(() => installFetchBridge(target, vi.fn())).not.toThrow();
    expect(target.fetch).toBe(original);
  });

  it('this test realm is not a host page: the real global fetch is untouched', () => {
    expect(runningInHost).toBe(false);
    expect(Object.isFrozen(Object.prototype)).toBe(false);
  });
});
