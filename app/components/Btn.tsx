import { StyleSheet, type StyleProp, type ViewStyle } from 'react-native';

import { Focusable } from './Focusable';
import { C, R } from './theme';
import { Txt } from './Txt';

export type BtnKind = 'sec' | 'ghost';

export interface BtnProps {
  label: string;
  /** Absent: the brand-filled button. */
  kind?: BtnKind;
  small?: boolean;
  /** Takes the initial focus. */
  preferred?: boolean;
  style?: StyleProp<ViewStyle>;
  onPress?: () => void;
}

export function Btn({ label, kind, small = false, preferred = false, style, onPress }: BtnProps) {
  const look = kind === 'sec' ? styles.sec : kind === 'ghost' ? styles.ghost : styles.brand;
  return (
    <Focusable
      onPress={onPress}
      radius={R.r2}
      accessibilityRole="button"
      accessibilityLabel={label}
      autoFocus={preferred}
      style={[styles.base, small ? styles.small : styles.regular, look, style]}
    >
      <Txt size={small ? 12.5 : 14} w={600} color={kind === 'ghost' ? C.ink2 : C.ink}>
        {label}
      </Txt>
    </Focusable>
  );
}

const styles = StyleSheet.create({
  base: { alignItems: 'center', justifyContent: 'center', borderWidth: 1 },
  regular: { paddingVertical: 12, paddingHorizontal: 18 },
  small: { paddingVertical: 7, paddingHorizontal: 12 },
  brand: { backgroundColor: C.electric, borderColor: C.electric },
  sec: { backgroundColor: C.surf2, borderColor: C.line },
  ghost: { backgroundColor: 'transparent', borderColor: 'transparent' },
});
