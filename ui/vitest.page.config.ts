import { defineConfig } from 'vitest/config';

// The built page in headless Chromium (Debian's, never a downloaded browser).
export default defineConfig({
  test: {
    include: ['tests/page/**/*.test.ts'],
    globalSetup: ['tests/page/browser-setup.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // What the page does after a key or a click can take seconds on a loaded machine; a poll only
    // waits that long when the page is slow or wrong.
    expect: { poll: { timeout: 10_000 } },
  },
});
