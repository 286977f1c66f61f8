// The getting-started checklist: its six steps, each done by a test over the store, and whether the
// guide is hidden.
import { openDialog } from './dialog';
import { readKey, removeKey, writeKey } from './storage';
import { notify, state, type Store } from './store';

export type StepId = 'install' | 'signin' | 'project' | 'agent' | 'inbox' | 'brain';

export type Step = { id: StepId; title: string; done: (store: Store) => boolean };

// Not found: a missing-provider warning names it in parentheses, or, with no warning at all, no
// listed provider's id contains its id (so a simulated "fake-claude" counts as Claude Code).
export function programMissing(id: string, store: Store = state): boolean {
  if (store.missing.length > 0) return store.missing.some((warning) => warning.toLowerCase().includes(`(${id})`));
  return !store.providers.some((provider) => provider.id.includes(id));
}

export const steps: Step[] = [
  // Done once one of the two programs is there. The simulated providers stand in for agents only:
  // beside the warnings that both programs are missing they leave the step open, as its body says.
  { id: 'install', title: 'Install Claude Code or Codex', done: (s) => !programMissing('claude', s) || !programMissing('codex', s) },
  { id: 'signin', title: 'Sign in to Claude or Codex', done: (s) => s.profiles.some((p) => p.status.state === 'signed_in') },
  { id: 'project', title: 'Add a project', done: (s) => s.projects.length > 0 },
  { id: 'agent', title: 'Start your first agent', done: (s) => s.sessions.size > 0 },
  { id: 'inbox', title: 'See how approvals work', done: () => readKey('brenmoor.guide.inbox') === '1' },
  { id: 'brain', title: 'See how agents hand off work', done: () => readKey('brenmoor.guide.brain') === '1' },
];

export function doneSteps(store: Store = state): Set<StepId> {
  return new Set(steps.filter((step) => step.done(store)).map((step) => step.id));
}

// The sidebar's "Getting started" entry shows this as done "/" total.
export function guideProgress(store: Store = state): { done: number; total: number } {
  return { done: doneSteps(store).size, total: steps.length };
}

export function openStepCount(store: Store = state): number {
  return steps.length - doneSteps(store).size;
}

// The first step not done, or none.
export function currentStep(store: Store = state): StepId | null {
  return steps.find((step) => !step.done(store))?.id ?? null;
}

export function guideHidden(): boolean {
  return readKey('brenmoor.guide') === 'hidden';
}

// The guide fills the empty workspace once the store has loaded, while it is not hidden and a
// step is still open.
export function guideInWorkspace(store: Store = state): boolean {
  return store.loaded && !guideHidden() && openStepCount(store) > 0;
}

export function hideGuide(): void {
  writeKey('brenmoor.guide', 'hidden');
  notify();
}

export function showGuide(): void {
  removeKey('brenmoor.guide');
  notify();
}

// The "Getting started" entry of the menus: the guide comes back and opens as a dialog.
export function openGuide(): void {
  showGuide();
  openDialog('guide');
}
