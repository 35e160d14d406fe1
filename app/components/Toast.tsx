import { useEffect } from 'react';
import { StyleSheet, View } from 'react-native';

import { useApp, type ToastKind } from '../services/appStore';
import { C, R } from './theme';
import { Txt } from './Txt';

/** How long a toast stays on screen. */
export const TOAST_VISIBLE_MS = 3_500;

const ACCENT: Record<ToastKind, string> = {
  ok: C.good,
  err: C.badInk,
  warn: '#F5B942',
};

/** Shows the store's current toast for a few seconds. */
export function Toast() {
  const { state, dispatch } = useApp();
  const toast = state.toast;

  useEffect(() => {
    if (!toast) return undefined;
    const timer = setTimeout(() => dispatch({ type: 'TOAST_DONE', id: toast.id }), TOAST_VISIBLE_MS);
    return () => clearTimeout(timer);
  }, [toast, dispatch]);

  if (!toast) return null;
  return (
    <View pointerEvents="none" style={styles.layer}>
      <View
        accessibilityRole="alert"
        style={[styles.toast, { borderLeftColor: ACCENT[toast.kind] }]}
      >
        <Txt size={13} color={C.ink}>
          {toast.message}
        </Txt>
      </View>
    </View>
  );
}

const styles = StyleSheet.create({
  layer: { position: 'absolute', left: 0, right: 0, bottom: 28, alignItems: 'center', zIndex: 60 },
  toast: {
    maxWidth: 520,
    backgroundColor: C.surf2,
    borderRadius: R.r2,
    borderLeftWidth: 3,
    paddingVertical: 10,
    paddingHorizontal: 14,
  },
});
