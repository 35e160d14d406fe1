// The service client against a real HTTP server on loopback, using Node's own fetch.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { ApiError, isVpnDenied, transportCode } from './apiError';
import { NuvraApi } from './nuvraApi';

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}

type Handler = (req: Seen, res: ServerResponse) => void;

let server: Server;
let base: string;
let handler: Handler = (_, res) => res.end();
const seen: Seen[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      const entry = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body };
      seen.push(entry);
      handler(entry, res);
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise((done) => server.close(done));
});

function api(): NuvraApi {
  return new NuvraApi({ baseUrl: base, appVersion: '2.0.90', fetch: (u, i) => fetch(u, i), now: () => 5_000 });
}

function json(res: ServerResponse, status: number, value: unknown): void {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(value));
}

describe('NuvraApi requests', () => {
  it('asks for the release without authorization, with the version header', async () => {
    seen.length = 0;
    handler = (_, res) => json(res, 200, { version: '2.0.91', url: 'https://x/y.exe' });
    const absent = {
      sha256: null,
      sizeBytes: null,
      installable: null,
      platform: null,
      versionCode: null,
      requiresReinstall: null,
      certSha256: null,
    };
    expect(await api().appRelease('windows')).toEqual({ ...absent, version: '2.0.91', url: 'https://x/y.exe' });
    const req = seen[0] as Seen;
    expect(req.method).toBe('GET');
    expect(req.url).toBe('/v1/device/app-release?platform=windows');
    expect(req.headers.authorization).toBeUndefined();
    expect(req.headers.accept).toBe('application/json');
    expect(req.headers['x-app-version']).toBe('2.0.90');

    handler = (_, res) => res.end('');
    expect(await api().appRelease('win dows&x')).toBeNull();
    expect(seen[1]?.url).toBe('/v1/device/app-release?platform=win%20dows%26x');

    // Fields of the wrong type count as absent; a reply that is no object is malformed.
    handler = (_, res) =>
      json(res, 200, { version: 2091, url: ['https://x/y.exe'], installable: 'yes', sizeBytes: '5', sha256: 'ab' });
    expect(await api().appRelease('windows')).toEqual({ ...absent, version: null, url: null, sha256: 'ab' });
    handler = (_, res) => json(res, 200, ['2.0.91']);
    await expect(api().appRelease('windows')).rejects.toMatchObject({ status: 200, code: 'http_error' });
  });

  it('posts the VPN key and lease with bearer authorization and JSON bodies', async () => {
    seen.length = 0;
    handler = (req, res) => {
      if (req.url.endsWith('/lease')) {
        json(res, 200, { node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 't0k' });
      } else {
        res.writeHead(204).end();
      }
    };
    await api().vpnKey('acc', { publicKey: 'PUB=' });
    const lease = await api().vpnLease('acc', 'srv-1');
    expect(lease).toEqual({ node: { code: 'gru1', host: '198.18.0.9', gatePort: 7000 }, token: 't0k' });
    expect(seen.map((r) => [r.method, r.url, r.headers.authorization, r.body])).toEqual([
      ['POST', '/v1/device/vpn/key', 'Bearer acc', '{"publicKey":"PUB="}'],
      ['POST', '/v1/device/vpn/lease', 'Bearer acc', '{"serverId":"srv-1"}'],
    ]);
    expect(seen[0]?.headers['content-type']).toBe('application/json');
  });

  it('reads the public address, the configuration and a renewed token', async () => {
    handler = (req, res) => {
      if (req.url === '/v1/device/ip') json(res, 200, { ip: '203.0.113.7' });
      else if (req.url === '/v1/device/token/refresh') json(res, 200, { accessToken: 'A', expiresIn: 60 });
      else {
        json(res, 200, {
          lists: [{ id: 1, name: 'L', servers: [{ id: 's', vpn: { kind: 'nuvra', required: true, serverId: 's' } }] }, 'junk'],
          update: { latestVersion: '2.0.91', url: 'u', updateRequired: true },
        });
      }
    };
    expect(await api().publicIp('acc')).toEqual({ ip: '203.0.113.7' });
    expect(await api().renewToken('R')).toEqual({ token: 'A', expiresAt: 65_000 });
    const config = await api().deviceConfig('acc');
    expect(config.lists).toHaveLength(1);
    expect(config.lists[0]?.servers[0]?.vpn).toMatchObject({ kind: 'nuvra', required: true, serverId: 's' });
    expect(config.updateRequired).toBe(true);
  });
});

describe('NuvraApi failures', () => {
  it.each([
    ['a JSON error reply', 403, '{"error":"vpn_denied","message":"Sem VPN."}', 403, 'vpn_denied', 'Sem VPN.'],
    ['a 429 without a body', 429, '', 429, 'http_error', 'Muitas tentativas. Aguarde um pouco.'],
    ['a 500 with HTML', 500, '<html>oops</html>', 500, 'http_error', 'Erro no servidor. Tente de novo.'],
    ['garbage with 200', 200, '{not json', 200, 'http_error', 'Erro no servidor. Tente de novo.'],
    ['a lease of the wrong shape', 200, '{"node":{"code":"x"},"token":"t"}', 200, 'http_error', 'Erro no servidor. Tente de novo.'],
  ])('%s becomes an ApiError', async (_, status, body, eStatus, code, message) => {
    handler = (__, res) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(body);
    };
    const failure = await api().vpnLease('acc', 's').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ status: eStatus, code, message });
    expect(String(failure)).toBe(`Error: ${message}`);
  });

  it('a dropped connection is a network failure', async () => {
    handler = (req, res) => res.socket?.destroy();
    await expect(api().publicIp('acc')).rejects.toMatchObject({ status: 0, code: 'network' });
  });

  it('a silent server ends at the call time-out', async () => {
    handler = () => {};
    const started = Date.now();
    const quick = new NuvraApi({ baseUrl: base, appVersion: '1', fetch: (u, i) => fetch(u, i) });
    await expect(quick.call('/device/ip', { timeoutMs: 300 })).rejects.toMatchObject({
      status: 0,
      code: 'timeout',
    });
    expect(Date.now() - started).toBeLessThan(5_000);
  });
});

it('classifies transport failures and VPN refusals', () => {
  expect(transportCode(new TypeError('tls: o certificado da API não é o do NUVRA (pinning)'))).toBe('tls_pin');
  expect(transportCode(new TypeError('tls: handshake com a API falhou (certificate has expired)'))).toBe('clock');
  expect(transportCode(new TypeError('dns: tempo esgotado (timeout)'))).toBe('timeout');
  expect(transportCode(new DOMException('A requisição foi cancelada.', 'AbortError'))).toBe('timeout');
  expect(transportCode(new TypeError('connect: recusado'))).toBe('network');
  expect(isVpnDenied(new ApiError(403, 'http_error', 'x'))).toBe(true);
  expect(isVpnDenied(new ApiError(409, 'vpn_unavailable', 'x'))).toBe(true);
  expect(isVpnDenied(new ApiError(500, 'http_error', 'x'))).toBe(false);
  expect(isVpnDenied(new Error('vpn_denied'))).toBe(false);
});
