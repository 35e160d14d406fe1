// The store: the app state in a React context, saved to web storage on every change of
// its persisted part. Storage failures are swallowed (a failed read counts as nothing saved).
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  type Dispatch,
  type ReactNode,
} from 'react';

import {
  INITIAL_STATE,
  appReducer,
  persistedPart,
  type AppAction,
  type AppState,
  type ToastKind,
} from '../core/appState';

export type { Prefs, ToastKind, VpnAuto } from '../core/appState';

export const APP_STATE_KEY = 'nuvra.player.v2';

export interface AppValue {
  state: AppState;
  dispatch: Dispatch<AppAction>;
  toast: (message: string, kind?: ToastKind) => void;
}

const AppContext = createContext<AppValue | null>(null);

function storage(): Storage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

function readSaved(): unknown {
  try {
    const text = storage()?.getItem(APP_STATE_KEY);
    return text ? (JSON.parse(text) as unknown) : null;
  } catch {
    return null;
  }
}

export function AppStoreProvider({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(appReducer, INITIAL_STATE);

  // Read after mount, so the statically rendered page and the first client render agree.
  useEffect(() => {
    dispatch({ type: 'HYDRATE', saved: readSaved() });
  }, []);

  const saved = useMemo(() => JSON.stringify(persistedPart(state)), [state]);
  useEffect(() => {
    if (!state.hydrated) return;
    try {
      storage()?.setItem(APP_STATE_KEY, saved);
    } catch {
      // A full or disabled storage keeps the state for this session only.
    }
  }, [saved, state.hydrated]);

  const toast = useCallback((message: string, kind: ToastKind = 'ok') => {
    dispatch({ type: 'TOAST', message, kind });
  }, []);

  const value = useMemo(() => ({ state, dispatch, toast }), [state, toast]);
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}

export function useApp(): AppValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp fora do AppStoreProvider');
  return value;
}
