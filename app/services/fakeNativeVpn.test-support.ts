// The host's VPN commands as the host carries them out, for the VPN manager's tests: an up
// takes the running tunnel down before it brings the new one up, so a failed up leaves none;
// a down leaves none whether or not it succeeds, and succeeds with nothing up; a consent
// links the helper. Tests decide how each command answers by replacing its hook (`prepare`,
// `up`, `down`, `publicKey`, `reply`) or by holding its next call on a promise of their own (`hold`),
// and what the host does to the tunnel stays the same either way.
import { vi } from 'vitest';

import type { NativeVpn } from './nativeVpn';

export const HOST_KEY = 'aG9zdC1rZXk=';

export interface HostTunnel {
  config: string;
  name: string;
  managed: boolean;
  /** Whether its node ever answers the handshake. */
  handshake: boolean;
}

type HeldCommand = 'prepare' | 'consented' | 'up' | 'down' | 'status' | 'publicKey' | 'unpin';

export class FakeNativeVpn {
  tunnel: HostTunnel | null = null;
  /** Whether an elevated helper is linked; a consent links it. */
  linked = false;
  /** The user's answer to the elevation prompt, shown while no helper is linked. */
  prepare: () => Promise<boolean> = async () => true;
  /** How the host answers an up once it took the running tunnel down; a rejection fails it. */
  up: (config: string) => Promise<unknown> = async () => null;
  down: () => Promise<unknown> = async () => null;
  publicKey: () => Promise<string> = async () => HOST_KEY;
  /** How the helper answers a status or an unpin before the host reads its tunnel; a rejection fails it. */
  reply: (command: 'status' | 'unpin') => Promise<unknown> = async () => null;
  /** What vpn_status says in place of the tunnel, when set. */
  status: string | undefined = undefined;
  /** Seconds since the last handshake of a tunnel whose node answers. */
  age: number | (() => number) = 3;
  /** Whether the nodes of tunnels brought up from now on answer the handshake. */
  handshakes = true;

  private readonly held = new Map<HeldCommand, Promise<unknown>[]>();

  readonly native: NativeVpn = {
    available: true,
    prepareAsync: vi.fn(async () => {
      // A linked helper answers without a prompt.
      const consented = (await this.answer('prepare', async () => this.linked || this.prepare())) as boolean;
      if (consented) this.linked = true;
      return consented;
    }),
    consentedAsync: vi.fn(async () => (await this.answer('consented', async () => this.linked)) as boolean),
    upAsync: vi.fn(async (config: string, name: string, managed: boolean) => {
      this.tunnel = null;
      await this.answer('up', () => this.up(config));
      this.tunnel = { config, name, managed, handshake: this.handshakes };
      return null;
    }),
    downAsync: vi.fn(async () => {
      try {
        await this.answer('down', () => this.down());
      } finally {
        this.tunnel = null;
      }
      return null;
    }),
    statusAsync: vi.fn(async () => {
      const status = await this.answer('status', async () => {
        await this.reply('status');
        return this.status ?? (this.tunnel ? 'up' : 'down');
      });
      return status as string;
    }),
    wgPublicKeyAsync: vi.fn(async () => (await this.answer('publicKey', () => this.publicKey())) as string),
    handshakeAgeAsync: vi.fn(async () => {
      if (!this.tunnel?.handshake) return -1;
      return typeof this.age === 'function' ? this.age() : this.age;
    }),
    unpinEndpointAsync: vi.fn(async () => {
      await this.answer('unpin', () => this.reply('unpin'));
      return null;
    }),
  };

  /** The configuration text of the tunnel that is up, or null. */
  get config(): string | null {
    return this.tunnel?.config ?? null;
  }

  /**
   * The next call of `command` answers when `answer` settles: with its value (a prompt's
   * consent, a status, a key) or its failure; what the command does to the tunnel is kept.
   */
  hold(command: HeldCommand, answer: Promise<unknown>): void {
    const queue = this.held.get(command) ?? [];
    queue.push(answer);
    this.held.set(command, queue);
  }

  private answer(command: HeldCommand, hook: () => Promise<unknown>): Promise<unknown> {
    return this.held.get(command)?.shift() ?? hook();
  }
}
