// The catalog provider, as far as the VPN needs it: the VPN profile of the server in use.
import { createContext, useContext, useMemo, type ReactNode } from 'react';

import type { DeviceConfig, VpnProfile } from '../core/records';
import { useSession } from './session';

export interface CatalogValue {
  /** The VPN profile of the server in use, or null. */
  vpnProfile: VpnProfile | null;
}

const Context = createContext<CatalogValue | null>(null);

/** The active list is the configuration's first; its server in use is its first server. */
function activeVpnProfile(config: DeviceConfig | null): VpnProfile | null {
  return config?.lists[0]?.servers[0]?.vpn ?? null;
}

export function CatalogProvider({ children }: { children: ReactNode }) {
  const { config } = useSession();
  const vpnProfile = useMemo(() => activeVpnProfile(config), [config]);
  const value = useMemo(() => ({ vpnProfile }), [vpnProfile]);
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useCatalog(): CatalogValue {
  const value = useContext(Context);
  if (!value) throw new Error('useCatalog fora do CatalogProvider');
  return value;
}
