// The session with the service: the API client, the token manager, and the device
// configuration, loaded at start from the device's refresh token and reloaded on demand.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useState,
  type ReactNode,
} from 'react';

import { ApiError } from '../core/apiError';
import { DeviceAuth } from '../core/deviceAuth';
import { NuvraApi } from '../core/nuvraApi';
import type { DeviceConfig } from '../core/records';
import { latestOnly } from '../core/reloader';
import type { UpdateInfo } from '../core/versions';
import { useApp } from './appStore';
import { APP_VERSION } from './appVersion';
import { secure } from './secure';
import { API_BASE_URL, DEVICE_TOKEN_KEY } from './serviceConfig';

export type SessionPhase = 'boot' | 'ready' | 'update' | 'error';

export interface SessionContext {
  phase: SessionPhase;
  error: ApiError | null;
  config: DeviceConfig | null;
  update: UpdateInfo | null;
  api: NuvraApi;
  auth: DeviceAuth;
  /** A device configuration was loaded in this session. */
  activated: boolean;
  /** Loads the device configuration again; a reload overtaken by a newer one is dropped. */
  reloadConfig: () => Promise<void>;
}

const Context = createContext<SessionContext | null>(null);

function createClients(): { api: NuvraApi; auth: DeviceAuth } {
  // fetch is read at call time: inside the host it is the bridge, installed before any screen.
  const api = new NuvraApi({
    baseUrl: API_BASE_URL,
    appVersion: APP_VERSION,
    fetch: (input, init) => globalThis.fetch(input, init),
  });
  const auth = new DeviceAuth({
    refreshToken: () => secure.get(DEVICE_TOKEN_KEY),
    renew: (refreshToken) => api.renewToken(refreshToken),
  });
  return { api, auth };
}

function asApiError(failure: unknown): ApiError {
  return failure instanceof ApiError ? failure : new ApiError(0, 'network', String(failure));
}

export function SessionProvider({ children }: { children: ReactNode }) {
  const { dispatch } = useApp();
  const [{ api, auth }] = useState(createClients);
  const [phase, setPhase] = useState<SessionPhase>('boot');
  const [error, setError] = useState<ApiError | null>(null);
  const [config, setConfig] = useState<DeviceConfig | null>(null);

  const reloadConfig = useMemo(
    () =>
      latestOnly(
        () => auth.call((token) => api.deviceConfig(token)),
        (loaded) => {
          setConfig(loaded);
          setError(null);
          setPhase(loaded.updateRequired ? 'update' : 'ready');
          dispatch({ type: 'SET_LOGGED', logged: true });
        },
      ),
    [api, auth, dispatch],
  );

  useEffect(() => {
    let live = true;
    void (async () => {
      const token = await secure.get(DEVICE_TOKEN_KEY);
      if (!live) return;
      if (!token) {
        setPhase('ready');
        return;
      }
      try {
        await reloadConfig();
      } catch (failure) {
        if (!live) return;
        setError(asApiError(failure));
        setPhase('error');
      }
    })();
    return () => {
      live = false;
    };
  }, [reloadConfig]);

  const value = useMemo<SessionContext>(
    () => ({
      phase,
      error,
      config,
      update: config?.update ?? null,
      api,
      auth,
      activated: config !== null,
      reloadConfig,
    }),
    [phase, error, config, api, auth, reloadConfig],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useSession(): SessionContext {
  const value = useContext(Context);
  if (!value) throw new Error('useSession fora do SessionProvider');
  return value;
}
