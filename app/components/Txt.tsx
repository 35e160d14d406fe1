import type { ReactNode } from 'react';
import { Text, type StyleProp, type TextStyle } from 'react-native';

import { C, FONT_BY_WEIGHT, type Weight } from './theme';

export interface TxtProps {
  size?: number;
  color?: string;
  /** Font weight, 300 to 800. */
  w?: Weight;
  style?: StyleProp<TextStyle>;
  selectable?: boolean;
  children?: ReactNode;
}

/** Text in the interface's typeface. */
export function Txt({ size = 14, color = C.ink, w = 400, style, selectable, children }: TxtProps) {
  return (
    <Text
      selectable={selectable}
      style={[{ fontFamily: FONT_BY_WEIGHT[w], fontSize: size, color }, style]}
    >
      {children}
    </Text>
  );
}
