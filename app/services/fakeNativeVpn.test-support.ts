// The host's VPN commands as the host carries them out, for the VPN manager's tests. The
// tunnel lives in the elevated helper, and the helper only while it is linked: losing the
// helper takes its tunnel down. The elevation prompt shows only while no helper is linked (a
// linked helper answers vpn_prepare at once), and a consent links one; an up without a linked
// helper fails with the host's "VPN não preparada", and one whose helper is lost on the way
// with "o ajudante da VPN encerrou". An up takes the running tunnel down before it brings the
// new one up, so a failed up leaves none; a down leaves none whether or not it succeeds.
//
// Tests decide how each command answers by replacing its hook (`prepare`, `up`, `down`,
// `publicKey`, `reply`) or by holding its next call on a promise of their own (`hold`). A
// held call answers with that promise's value or failure, and the host acts on the answer as
// it would on its own: a held prompt answered yes links the helper, a held up that resolves
// brings its tunnel up. While a helper is linked vpn_prepare only asks it for its status, so a
// held prepare then stands for that question: it answers true once the promise resolves true,
// and anything else is a test's mistake (only a prompt can say no).
import { vi } from 'vitest';

import type { NativeVpn } from './nativeVpn';

export const HOST_KEY = 'aG9zdC1rZXk=';
export const NOT_PREPARED_TEXT = 'VPN não preparada';
const HELPER_CLOSED_TEXT = 'o ajudante da VPN encerrou';

export interface HostTunnel {
  config: string;
  name: string;
  managed: boolean;
  /** Whether its node ever answers the handshake. */
  handshake: boolean;
}

type HeldCommand = 'prepare' | 'up' | 'down' | 'status' | 'publicKey';

export class FakeNativeVpn {
  tunnel: HostTunnel | null = null;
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

  private helper: object | null = null;
  private readonly held = new Map<HeldCommand, Promise<unknown>[]>();

  /** Whether an elevated helper is linked. */
  get linked(): boolean {
    return this.helper !== null;
  }

  /** An elevated helper connects and proves its token, with no tunnel yet (a consent given late). */
  linkHelper(): void {
    this.helper ??= {};
  }

  /** The helper dies or its link breaks: it takes its tunnel down with it. */
  loseHelper(): void {
    this.helper = null;
    this.tunnel = null;
  }

  readonly native: NativeVpn = {
    available: true,
    prepareAsync: vi.fn(async () => {
      if (this.linked) {
        const question = this.held.get('prepare')?.shift();
        if (question && (await question) !== true) {
          throw new Error('a linked helper answers vpn_prepare without a prompt: hold a prompt after loseHelper');
        }
        if (this.linked) return true;
      }
      // No helper answers: the host starts one behind the elevation prompt.
      const consented = (await this.answer('prepare', () => this.prepare())) as boolean;
      if (consented) this.linkHelper();
      return consented;
    }),
    consentedAsync: vi.fn(async () => this.linked),
    upAsync: vi.fn(async (config: string, name: string, managed: boolean) => {
      const helper = this.helper;
      if (helper === null) throw NOT_PREPARED_TEXT;
      this.tunnel = null;
      await this.answer('up', () => this.up(config));
      if (this.helper !== helper) throw HELPER_CLOSED_TEXT;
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
      await this.reply('unpin');
      return null;
    }),
  };

  /** The configuration text of the tunnel that is up, or null. */
  get config(): string | null {
    return this.tunnel?.config ?? null;
  }

  /**
   * The next call of `command` answers when `answer` settles, with its value (a prompt's
   * consent, a status, a key) or its failure.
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
