import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: [
      'services/**/*.test.ts',
      'core/**/*.test.ts',
      'hooks/**/*.test.{ts,tsx}',
      'components/**/*.test.tsx',
      'e2e/**/*.test.ts',
    ],
    environment: 'node',
    // Each file gets a fresh realm: one of them freezes Object.prototype the way the host does.
    isolate: true,
    pool: 'forks',
  },
});
