// The app state: what the user chose (preferences) and whether the device is signed in,
// persisted in web storage, plus the transient toast.

export type VpnAuto = 'ask' | 'always' | 'never';

export interface Prefs {
  vpnAuto: VpnAuto;
  statusBadge: boolean;
}

export type ToastKind = 'ok' | 'err' | 'warn';

export interface ToastMessage {
  id: number;
  message: string;
  kind: ToastKind;
}

export interface AppState {
  /** The saved state has been read (or found missing); until then nothing acts on prefs. */
  hydrated: boolean;
  logged: boolean;
  prefs: Prefs;
  toast: ToastMessage | null;
}

export type AppAction =
  | { type: 'HYDRATE'; saved: unknown }
  | { type: 'SET_PREFS'; prefs: Partial<Prefs> }
  | { type: 'SET_LOGGED'; logged: boolean }
  | { type: 'TOAST'; message: string; kind?: ToastKind }
  | { type: 'TOAST_DONE'; id: number };

export const DEFAULT_PREFS: Prefs = { vpnAuto: 'ask', statusBadge: true };

export const INITIAL_STATE: AppState = {
  hydrated: false,
  logged: false,
  prefs: DEFAULT_PREFS,
  toast: null,
};

const VPN_AUTO: readonly string[] = ['ask', 'always', 'never'];

/** Keeps only well-formed preference fields. */
function cleanPrefs(value: unknown): Partial<Prefs> {
  if (typeof value !== 'object' || value === null) return {};
  const { vpnAuto, statusBadge } = value as Record<string, unknown>;
  const prefs: Partial<Prefs> = {};
  if (typeof vpnAuto === 'string' && VPN_AUTO.includes(vpnAuto)) prefs.vpnAuto = vpnAuto as VpnAuto;
  if (typeof statusBadge === 'boolean') prefs.statusBadge = statusBadge;
  return prefs;
}

export function appReducer(state: AppState, action: AppAction): AppState {
  switch (action.type) {
    case 'HYDRATE': {
      const saved =
        typeof action.saved === 'object' && action.saved !== null
          ? (action.saved as Record<string, unknown>)
          : {};
      return {
        ...state,
        hydrated: true,
        logged: saved.logged === true || state.logged,
        prefs: { ...state.prefs, ...cleanPrefs(saved.prefs) },
      };
    }
    case 'SET_PREFS':
      return { ...state, prefs: { ...state.prefs, ...cleanPrefs(action.prefs) } };
    case 'SET_LOGGED':
      return state.logged === action.logged ? state : { ...state, logged: action.logged };
    case 'TOAST':
      return {
        ...state,
        toast: { id: (state.toast?.id ?? 0) + 1, message: action.message, kind: action.kind ?? 'ok' },
      };
    case 'TOAST_DONE':
      return state.toast?.id === action.id ? { ...state, toast: null } : state;
    default:
      return state;
  }
}

/** The part of the state that survives a restart. */
export function persistedPart(state: AppState): { logged: boolean; prefs: Prefs } {
  return { logged: state.logged, prefs: state.prefs };
}
