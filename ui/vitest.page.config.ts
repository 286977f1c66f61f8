import { defineConfig } from 'vitest/config';

// The built page in headless Chromium (Debian's, never a downloaded browser).
export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
