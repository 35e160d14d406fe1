import { useEffect, useRef, useState, type ReactNode } from 'react';
import {
  Pressable,
  View,
  type AccessibilityRole,
  type AccessibilityState,
  type StyleProp,
  type ViewStyle,
} from 'react-native';

import { C } from './theme';

const NO_OUTLINE = { outlineStyle: 'none' } as unknown as ViewStyle;

export interface FocusableProps {
  onPress?: () => void;
  radius?: number;
  accessibilityRole?: AccessibilityRole;
  accessibilityState?: AccessibilityState;
  accessibilityLabel?: string;
  style?: StyleProp<ViewStyle>;
  /** Takes the keyboard focus when it mounts. */
  autoFocus?: boolean;
  children?: ReactNode;
}

/**
 * The interface's focusable pressable: reachable with Tab, pressed with Enter or Space
 * (and the mouse), and ringed while it has the keyboard focus.
 */
export function Focusable({
  onPress,
  radius = 0,
  accessibilityRole = 'button',
  accessibilityState,
  accessibilityLabel,
  style,
  autoFocus = false,
  children,
}: FocusableProps) {
  const ref = useRef<View>(null);
  const [focused, setFocused] = useState(false);

  useEffect(() => {
    if (autoFocus) ref.current?.focus?.();
  }, [autoFocus]);

  return (
    <Pressable
      ref={ref}
      focusable
      onPress={onPress}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
      accessibilityRole={accessibilityRole}
      accessibilityState={accessibilityState}
      // The web renderer reads the ARIA forms of the state.
      aria-checked={accessibilityState?.checked}
      aria-disabled={accessibilityState?.disabled}
      aria-selected={accessibilityState?.selected}
      aria-expanded={accessibilityState?.expanded}
      aria-busy={accessibilityState?.busy}
      accessibilityLabel={accessibilityLabel}
      style={[
        { borderRadius: radius },
        // The ring below replaces the browser's own focus outline.
        NO_OUTLINE,
        style,
        focused && { boxShadow: `0 0 0 2px ${C.ink}` },
      ]}
    >
      {children}
    </Pressable>
  );
}
