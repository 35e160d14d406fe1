// A stand-in for the desktop host's VPN commands, for tests that render the VPN services.
// Import it before anything that reads the host bridge: the page tells whether it runs in
// the host once, when its fetch bridge module loads.
//
// It does what the host does: the tunnel lives in the elevated helper, and the helper only
// while it is linked (losing it takes its tunnel down); vpn_prepare shows the elevation
// prompt only while no helper is linked, and a consent links one; vpn_up without a linked
// helper fails with "VPN não preparada", and an up takes the running tunnel down first, so a
// failed one leaves none.

import { HOST_KEY, NOT_PREPARED_TEXT } from './fakeNativeVpn.test-support';

export const FAKE_HOST_KEY = HOST_KEY;

export const fakeVpnHost = {
  /** The host's answer to `vpn_up`: null succeeds, a text fails with it. */
  upError: null as string | null,
  /** The user's answer to the elevation prompt; 'never' leaves it open. */
  consent: true as boolean | 'never',
  /** Whether an elevated helper is linked. */
  linked: false,
  tunnel: false,
  /** Every command the page sent, in order. */
  calls: [] as string[],
  /** The helper dies or its link breaks: its tunnel goes with it. */
  loseHelper(): void {
    fakeVpnHost.linked = false;
    fakeVpnHost.tunnel = false;
  },
  reset(): void {
    Object.assign(fakeVpnHost, { upError: null, consent: true, linked: false, tunnel: false, calls: [] });
  },
};

const scope = globalThis as unknown as Record<string, unknown>;
scope.window ??= scope;
(scope.window as Record<string, unknown>).__NUVRA_INTERNALS__ = {};
scope.__NUVRA__ = {
  invoke: async (cmd: string): Promise<unknown> => {
    const host = fakeVpnHost;
    host.calls.push(cmd);
    switch (cmd) {
      case 'vpn_prepare':
        if (host.linked) return true;
        if (host.consent === 'never') return new Promise(() => {});
        host.linked = host.consent;
        return host.consent;
      case 'vpn_consented':
        return host.linked;
      case 'vpn_up':
        if (!host.linked) throw NOT_PREPARED_TEXT;
        // The host takes the running tunnel down first: a failed up leaves none.
        host.tunnel = false;
        if (host.upError !== null) throw host.upError;
        host.tunnel = true;
        return null;
      case 'vpn_down':
        host.tunnel = false;
        return null;
      case 'vpn_status':
        return host.tunnel ? 'up' : 'down';
      case 'vpn_handshake_age':
        return host.tunnel ? 1 : -1;
      case 'vpn_wg_public_key':
        return FAKE_HOST_KEY;
      case 'vpn_unpin_endpoint':
        return null;
      default:
        throw `Command ${cmd} not found`;
    }
  },
};
