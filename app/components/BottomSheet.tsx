import { useEffect, type ReactNode } from 'react';
import { Pressable, StyleSheet, View } from 'react-native';

import { Focusable } from './Focusable';
import { Icon } from './Icon';
import { C, R } from './theme';
import { Txt } from './Txt';

export interface BottomSheetProps {
  visible: boolean;
  title: string;
  /** Called when the user closes the sheet (its close button, Escape, or the scrim). */
  onClose: () => void;
  /** Whether the close button takes the initial focus (default true). */
  preferredClose?: boolean;
  footer?: ReactNode;
  children?: ReactNode;
}

export const CLOSE_LABEL = 'Fechar';

/** A modal sheet over the bottom of the window. */
export function BottomSheet({
  visible,
  title,
  onClose,
  preferredClose = true,
  footer,
  children,
}: BottomSheetProps) {
  useEffect(() => {
    if (!visible || typeof document === 'undefined') return undefined;
    const onKeyDown = (event: KeyboardEvent): void => {
      // The window keys take Escape first when it leaves full screen.
      if (event.key === 'Escape' && !event.defaultPrevented) onClose();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [visible, onClose]);

  if (!visible) return null;
  return (
    <View style={styles.layer} accessibilityViewIsModal>
      <Pressable style={styles.scrim} onPress={onClose} focusable={false} accessible={false} />
      <View style={styles.sheet} accessibilityRole="none" aria-modal aria-label={title}>
        <View style={styles.header}>
          <Txt size={17} w={700} style={styles.title}>
            {title}
          </Txt>
          <Focusable
            onPress={onClose}
            radius={R.r2}
            accessibilityLabel={CLOSE_LABEL}
            autoFocus={preferredClose}
            style={styles.close}
          >
            <Icon name="close" size={18} color={C.ink3} />
          </Focusable>
        </View>
        <View>{children}</View>
        {footer ? <View style={styles.footer}>{footer}</View> : null}
      </View>
    </View>
  );
}

const styles = StyleSheet.create({
  layer: { ...StyleSheet.absoluteFillObject, justifyContent: 'flex-end', zIndex: 50 },
  scrim: { ...StyleSheet.absoluteFillObject, backgroundColor: C.scrim },
  sheet: {
    alignSelf: 'center',
    width: '100%',
    maxWidth: 560,
    backgroundColor: C.surf1,
    borderTopLeftRadius: R.r3,
    borderTopRightRadius: R.r3,
    borderWidth: 1,
    borderColor: C.line,
    paddingHorizontal: 22,
    paddingTop: 18,
    paddingBottom: 22,
  },
  header: { flexDirection: 'row', alignItems: 'center', marginBottom: 12 },
  title: { flex: 1 },
  close: { padding: 6 },
  footer: { marginTop: 18 },
});
