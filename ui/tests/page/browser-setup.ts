// One browser for the whole page suite: each file connects to it rather than starting its own,
// which on a two-core machine costs seconds a file. Each test still has a context of its own.
import { chromium } from 'playwright-core';
import type { TestProject } from 'vitest/node';

import { browserOptions } from './harness';

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const server = await chromium.launchServer(browserOptions);
  project.provide('browserEndpoint', server.wsEndpoint());
  return () => server.close();
}
