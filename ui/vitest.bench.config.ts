import { defineConfig } from 'vitest/config';

// The page's benchmarks: scenarios on the built page in headless Chromium that print figures.
// They assert nothing about speed; run them with `npm run bench:page` after scripts/build-ui.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench-page.ts'],
    environment: 'node',
    testTimeout: 120_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
