// A stand-in for the desktop host's VPN commands, for tests that render the VPN services.
// Import it before anything that reads the host bridge: the page tells whether it runs in
// the host once, when its fetch bridge module loads.

export const FAKE_HOST_KEY = 'aG9zdC1rZXk=';

export const fakeVpnHost = {
  /** The host's answer to `vpn_up`: null succeeds, a text fails with it. */
  upError: null as string | null,
  /** The answer to the elevation prompt; 'never' leaves it open. */
  consent: true as boolean | 'never',
  /** Whether a helper answers `vpn_consented`. */
  linked: true,
  tunnel: false,
  /** Every command the page sent, in order. */
  calls: [] as string[],
  reset(): void {
    Object.assign(fakeVpnHost, { upError: null, consent: true, linked: true, tunnel: false, calls: [] });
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
        return host.consent === 'never' ? new Promise(() => {}) : host.consent;
      case 'vpn_consented':
        return host.linked;
      case 'vpn_up':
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
