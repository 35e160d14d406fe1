// Values the interface must not leave in web storage live in the host's credential store.
// In a plain browser (development) they fall back to sessionStorage, so they last only as
// long as the tab. Failures are deliberately invisible: a failed read looks like no value.
import { lookupInvoke, type InvokeFn } from './host';

/** The parts of the Web Storage API the fall-back uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SecureStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  del(key: string): Promise<void>;
}

export function createSecure(
  getInvoke: () => InvokeFn | null,
  getStorage: () => KeyValueStorage | null,
): SecureStore {
  // Looked up on every call; a throwing lookup counts as absent.
  const invoker = (): InvokeFn | null => {
    try {
      return getInvoke();
    } catch {
      return null;
    }
  };
  const storage = (): KeyValueStorage | null => {
    try {
      return getStorage();
    } catch {
      return null;
    }
  };

  return {
    async get(key) {
      const invoke = invoker();
      if (invoke) {
        try {
          const value = await invoke('secure_get', { key });
          return typeof value === 'string' ? value : null;
        } catch {
          return null;
        }
      }
      try {
        return storage()?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },

    async set(key, value) {
      const invoke = invoker();
      if (invoke) {
        try {
          await invoke('secure_set', { key, value });
        } catch {
          // The store's own texts are not shown; the next read tells.
        }
        return;
      }
      // A full storage rejects, as the caller would otherwise lose the value unknowingly.
      storage()?.setItem(key, value);
    },

    async del(key) {
      const invoke = invoker();
      if (invoke) {
        try {
          await invoke('secure_del', { key });
        } catch {
          // Nothing to report: a missing record is not an error.
        }
        return;
      }
      try {
        storage()?.removeItem(key);
      } catch {
        // An unusable storage holds nothing to delete.
      }
    },
  };
}

function sessionStorageOrNull(): KeyValueStorage | null {
  if (typeof window === 'undefined') return null;
  return window.sessionStorage ?? null;
}

export const secure: SecureStore = createSecure(() => lookupInvoke(), sessionStorageOrNull);
