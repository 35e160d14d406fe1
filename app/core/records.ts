// Records of the service API as the interface reads them. Replies are checked here, once,
// so the rest of the interface works with typed values and never with raw JSON.
import type { AppRelease, UpdateInfo } from './versions';

export type VpnKind = 'wireguard' | 'nuvra' | 'openvpn' | (string & {});

export interface VpnNode {
  code: string;
  host: string;
  gatePort: number;
}

/** A server's VPN profile. Unknown kinds are kept as given; the VPN manager refuses them. */
export interface VpnProfile {
  kind: VpnKind;
  required: boolean;
  label?: string | null;
  config?: string | null;
  serverId?: string | null;
  node?: VpnNode | null;
  publicKey?: string | null;
}

export interface VpnLease {
  node: VpnNode;
  token: string;
}

/** One server of a list. */
export interface ListTarget {
  id: string;
  vpn: VpnProfile | null;
}

export interface IptvList {
  id: string;
  name: string;
  servers: ListTarget[];
}

export interface DeviceConfig {
  lists: IptvList[];
  update: UpdateInfo | null;
  /** The service demands a newer interface before anything else. */
  updateRequired: boolean;
}

/** A renewed access token and when it stops being accepted (epoch milliseconds). */
export interface AccessToken {
  token: string;
  expiresAt: number;
}

type Bag = Record<string, unknown>;

function bag(value: unknown): Bag | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Bag) : null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function idText(value: unknown): string | null {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

function readVpnNode(value: unknown): VpnNode | null {
  const b = bag(value);
  if (!b) return null;
  const code = idText(b.code);
  const host = text(b.host);
  const gatePort = b.gatePort;
  if (code === null || host === null || typeof gatePort !== 'number') return null;
  return { code, host, gatePort };
}

function readVpnProfile(value: unknown): VpnProfile | null {
  const b = bag(value);
  const kind = b ? text(b.kind) : null;
  if (!b || kind === null) return null;
  return {
    kind,
    required: b.required === true,
    label: text(b.label),
    config: text(b.config),
    serverId: idText(b.serverId),
    node: readVpnNode(b.node),
    publicKey: text(b.publicKey),
  };
}

export function readVpnLease(value: unknown): VpnLease | null {
  const b = bag(value);
  const node = b ? readVpnNode(b.node) : null;
  const token = b ? text(b.token) : null;
  return node && token !== null ? { node, token } : null;
}

function num(value: unknown): number | null {
  return typeof value === 'number' ? value : null;
}

function flag(value: unknown): boolean | null {
  return typeof value === 'boolean' ? value : null;
}

/** The release endpoint's reply; null when it is not an object. Fields of the wrong type count as absent. */
export function readAppRelease(value: unknown): AppRelease | null {
  const b = bag(value);
  if (!b) return null;
  return {
    version: text(b.version),
    url: text(b.url),
    sha256: text(b.sha256),
    sizeBytes: num(b.sizeBytes),
    installable: flag(b.installable),
    platform: text(b.platform),
    versionCode: num(b.versionCode),
    requiresReinstall: flag(b.requiresReinstall),
    certSha256: text(b.certSha256),
  };
}

function readUpdateInfo(value: unknown): UpdateInfo | null {
  const b = bag(value);
  if (!b) return null;
  const latestVersion = text(b.latestVersion);
  const url = text(b.url);
  if (latestVersion === null || url === null) return null;
  return {
    platform: text(b.platform),
    latestVersion,
    minVersion: text(b.minVersion),
    updateAvailable: b.updateAvailable === true,
    updateRequired: b.updateRequired === true,
    installable: b.installable === true,
    url,
    sha256: text(b.sha256),
    sizeBytes: num(b.sizeBytes),
    versionCode: num(b.versionCode),
    notes: text(b.notes) ?? '',
    requiresReinstall: b.requiresReinstall === true,
    certSha256: text(b.certSha256) ?? '',
  };
}

function readServer(value: unknown): ListTarget | null {
  const b = bag(value);
  const id = b ? idText(b.id) : null;
  if (!b || id === null) return null;
  return { id, vpn: readVpnProfile(b.vpn) };
}

function readList(value: unknown): IptvList | null {
  const b = bag(value);
  const id = b ? idText(b.id) : null;
  if (!b || id === null) return null;
  const servers = Array.isArray(b.servers) ? b.servers.map(readServer) : [];
  return {
    id,
    name: text(b.name) ?? '',
    servers: servers.filter((s): s is ListTarget => s !== null),
  };
}

/** The device configuration; null when the reply is not an object. Bad entries are skipped. */
export function readDeviceConfig(value: unknown): DeviceConfig | null {
  const b = bag(value);
  if (!b) return null;
  const lists = Array.isArray(b.lists) ? b.lists.map(readList) : [];
  const update = readUpdateInfo(b.update);
  return {
    lists: lists.filter((l): l is IptvList => l !== null),
    update,
    updateRequired: b.updateRequired === true || update?.updateRequired === true,
  };
}

/** The token renewal reply: {accessToken, expiresIn (seconds)}. */
export function readAccessToken(value: unknown, nowMs: number): AccessToken | null {
  const b = bag(value);
  const token = b ? text(b.accessToken) : null;
  const expiresIn = b?.expiresIn;
  if (token === null || token === '' || typeof expiresIn !== 'number' || !(expiresIn > 0)) {
    return null;
  }
  return { token, expiresAt: nowMs + expiresIn * 1000 };
}
