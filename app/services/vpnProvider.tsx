// Makes the VPN manager and the public-address store that reads it, once, when the root
// layout mounts: nothing is made by importing a module. Screens, the gate, the badge and
// the hooks reach both through the hooks below.
import { createContext, useContext, useState, type ReactNode } from 'react';

import { loadNative } from './nativeVpn';
import { createIpStore, type IpStore } from './publicIp';
import { createVpnManager, type VpnManager } from './vpnManager';

interface VpnServices {
  manager: VpnManager;
  ips: IpStore;
}

const Context = createContext<VpnServices | null>(null);

function createVpnServices(): VpnServices {
  const manager = createVpnManager({ native: loadNative().native });
  const ips = createIpStore(() => ({ ...manager.vpnTunnel(), state: manager.vpnState().state }));
  return { manager, ips };
}

export function VpnProvider({ children }: { children: ReactNode }) {
  const [services] = useState(createVpnServices);
  return <Context.Provider value={services}>{children}</Context.Provider>;
}

function useVpnServices(hook: string): VpnServices {
  const value = useContext(Context);
  if (!value) throw new Error(`${hook} fora do VpnProvider`);
  return value;
}

export function useVpnManager(): VpnManager {
  return useVpnServices('useVpnManager').manager;
}

/** The device's public addresses, direct and through the VPN. */
export function usePublicIp(): IpStore {
  return useVpnServices('usePublicIp').ips;
}
