// Preview data for the page tests: records with defaults, the preview's data installed before the
// page loads (the launch screen counts as seen unless a test stores otherwise), and the wait for the
// first snapshot.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

import { pageSuite } from './harness';

export const session = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  name: `Agent ${id}`,
  provider: 'claude',
  project_id: 'proj',
  profile_id: 'p1',
  branch: `vellicor/${id}`,
  use_worktree: true,
  initial_prompt: null,
  status: 'running',
  detail: null,
  cwd: `/home/me/src/parser/worktrees/${id}`,
  pid: 9,
  fake: false,
  ...over,
});

export const approval = (id: string, sessionId: string, created: number, over: Record<string, unknown> = {}) => ({
  id,
  session_id: sessionId,
  agent_name: `Agent ${sessionId}`,
  provider: 'claude',
  project_id: 'proj',
  project_name: 'parser',
  profile_label: 'Work',
  kind: 'command',
  title: `Run ${id}`,
  action: `npm run ${id}`,
  cwd: null,
  reason: null,
  provider_ref: id,
  state: 'pending',
  created_at: created,
  resolved_at: null,
  ...over,
});

export const profile = { id: 'p1', provider: 'claude', label: 'Work', dir: '/d/p1', status: { state: 'signed_in', method: 'oauth', account: null } };

export type Preview = { snapshot: Record<string, unknown>; log?: unknown[]; brain?: unknown };

// Installs the preview data before the page loads: `snapshot` over a project "parser" with one
// provider, `storage` in local storage, `extra` beside the snapshot (`brain`, ...).
export function preview(p: Page, snapshot: Record<string, unknown>, storage: Record<string, string> = {}, extra: Record<string, unknown> = {}) {
  return p.addInitScript(
    ({ snap, keys, more }) => {
      (window as unknown as { __VELLICOR_PREVIEW__: Preview }).__VELLICOR_PREVIEW__ = {
        snapshot: {
          providers: [{ id: 'claude', name: 'Claude Code', fake: false }],
          missing_providers: [],
          profiles: [],
          projects: [{ id: 'proj', name: 'parser', repo_path: '/home/me/src/parser', reviewer: null, created_at: 1 }],
          sessions: [],
          approvals: [],
          ...snap,
        },
        log: [],
        ...more,
      };
      for (const [k, v] of Object.entries(keys)) localStorage.setItem(k, v);
      (window as unknown as { terms: () => unknown }).terms = () => window.__vellicorTerms;
    },
    { snap: snapshot, keys: { 'brenmoor.launched': '1', ...storage }, more: extra },
  );
}

export async function load(p: Page, url: string) {
  await p.goto(url);
  await expect.poll(() => p.evaluate(() => window.__vellicor?.state.loaded)).toBe(true);
}

// What the simulator logged.
export const previewLog = (p: Page) => p.evaluate(() => (window as unknown as { __VELLICOR_PREVIEW__: Preview }).__VELLICOR_PREVIEW__.log);

// The kind of the open dialog, or null.
export const dialogKind = (p: Page) =>
  p.evaluate(() => document.querySelector('[role=dialog]')?.getAttribute('data-dialog') ?? null);

export const toastText = (p: Page) => p.evaluate(() => window.__vellicor!.state.toast?.text ?? null);

// A page suite at the window's size with reduced motion, and the load of its page.
export function previewSuite() {
  const suite = pageSuite({ viewport: { width: 1320, height: 840 }, reducedMotion: 'reduce' });
  return { suite, load: (p: Page) => load(p, suite.server.url) };
}
