// Theme tokens of the interface.

export const C = {
  bg: '#0B0A09',
  ink: '#FFFFFF',
  ink2: '#D9D6CE',
  ink3: '#8C8880',
  ink4: '#7E7B75',
  electric: '#F14148',
  good: '#22C55E',
  line: 'rgba(255,255,255,.07)',
  surf1: '#0F0E0D',
  surf2: '#1A1917',
  badInk: '#F4676C',
  scrim: 'rgba(0,0,0,.6)',
} as const;

export const R = {
  r2: 8,
  r3: 12,
} as const;

/** Safe margins of the wide (television-distance) layout, in px. */
export const TVSAFE = { x: 48, y: 28 } as const;

/** Window width from which the wide layout applies, in px. */
export const WIDE_MIN_WIDTH_PX = 760;

/** The desktop build is never a television. */
export const isTv = false;

export type Weight = 300 | 400 | 500 | 600 | 700 | 800;

/** The loaded Sora face for each weight (one font family per weight on the web). */
export const FONT_BY_WEIGHT: Record<Weight, string> = {
  300: 'Sora_300Light',
  400: 'Sora_400Regular',
  500: 'Sora_500Medium',
  600: 'Sora_600SemiBold',
  700: 'Sora_700Bold',
  800: 'Sora_800ExtraBold',
};
