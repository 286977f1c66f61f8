import { afterEach, describe, expect, it } from 'vitest';

import type { Profile, ProviderEntry } from '@/ipc/types';
import { createStore } from '@/state/store';
import { memoryStorage, session } from '@/state/test-support';
import { currentStep, doneSteps, guideInWorkspace, hideGuide, openStepCount, showGuide } from '@/state/guide';
import { programMissing } from './steps';

const scope = globalThis as { localStorage?: Storage };
afterEach(() => {
  delete scope.localStorage;
});

// A fresh storage with `values`; the test reads and changes it through the returned one.
function useStorage(values: Record<string, string>): Storage {
  const storage = memoryStorage(values);
  scope.localStorage = storage;
  return storage;
}

const provider = (id: string): ProviderEntry => ({ id, name: id, fake: id.startsWith('fake-') });
const profile = (state: string): Profile =>
  ({ id: `p-${state}`, provider: 'claude', label: 'Work', dir: '/d', status: { state } }) as Profile;

describe('programMissing', () => {
  it.each([
    { name: 'nothing listed, no warning', providers: [], missing: [], claude: true, codex: true },
    { name: 'only the simulated Codex, no warning', providers: ['fake-codex'], missing: [], claude: true, codex: false },
    { name: 'the simulated Claude counts as Claude Code', providers: ['fake-claude'], missing: [], claude: false, codex: true },
    // A warning decides alone: the program it does not name counts as found.
    { name: 'a warning for Codex only', providers: [], missing: ['Codex (codex) was not found'], claude: false, codex: true },
    {
      name: 'warnings compare lower-cased',
      providers: ['codex'],
      missing: ['CLAUDE CODE (CLAUDE) WAS NOT FOUND'],
      claude: true,
      codex: false,
    },
    // The id in parentheses, not merely the word.
    { name: 'a warning naming no id in parentheses', providers: [], missing: ['claude was not found'], claude: false, codex: false },
  ])('$name', ({ providers, missing, claude, codex }) => {
    const store = createStore();
    store.providers = providers.map(provider);
    store.missing = missing;
    expect([programMissing('claude', store), programMissing('codex', store)]).toEqual([claude, codex]);
  });
});

describe('steps', () => {
  it('tick off from the store and the two drawer keys', () => {
    useStorage({ 'brenmoor.guide.brain': '1' });
    const store = createStore();
    store.loaded = true;
    // A profile that is not signed in does not count.
    store.profiles = [profile('signed_out')];
    store.projects = [{ id: 'p1' } as never];
    expect([...doneSteps(store)]).toEqual(['project', 'brain']);
    expect(openStepCount(store)).toBe(4);
    expect(currentStep(store)).toBe('install');

    store.providers = [provider('claude')];
    store.profiles = [profile('signed_out'), profile('signed_in')];
    store.sessions = new Map([['a', session('a')]]);
    expect(currentStep(store)).toBe('inbox');
    expect(openStepCount(store)).toBe(1);
  });

  it.each([
    { name: 'a real program listed', providers: ['codex'], missing: ['Claude Code (claude) was not found'], done: true },
    { name: 'a simulated one without warnings (the preview)', providers: ['fake-claude'], missing: [], done: true },
    {
      name: 'only simulated ones beside warnings for both programs (the demo)',
      providers: ['fake-claude', 'fake-codex'],
      missing: ['Claude Code (claude) was not found', 'Codex (codex) was not found'],
      done: false,
    },
    { name: 'nothing listed', providers: [], missing: [], done: false },
  ])('tick off the install step with $name: $done', ({ providers, missing, done }) => {
    useStorage({});
    const store = createStore();
    store.providers = providers.map(provider);
    store.missing = missing;
    expect(doneSteps(store).has('install')).toBe(done);
  });

  it('fill the workspace only once loaded, not hidden, and with a step open', () => {
    const keys = useStorage({});
    const store = createStore();
    expect(guideInWorkspace(store)).toBe(false);
    store.loaded = true;
    expect(guideInWorkspace(store)).toBe(true);

    hideGuide();
    expect(keys.getItem('brenmoor.guide')).toBe('hidden');
    expect(guideInWorkspace(store)).toBe(false);
    showGuide();
    expect(keys.getItem('brenmoor.guide')).toBe(null);
    expect(guideInWorkspace(store)).toBe(true);

    keys.setItem('brenmoor.guide.inbox', '1');
    keys.setItem('brenmoor.guide.brain', '1');
    store.providers = [provider('codex')];
    store.profiles = [profile('signed_in')];
    store.projects = [{ id: 'p1' } as never];
    store.sessions = new Map([['a', session('a')]]);
    expect(currentStep(store)).toBe(null);
    expect(guideInWorkspace(store)).toBe(false);
  });

  it('stay visible when storage refuses reads and writes', () => {
    scope.localStorage = new Proxy({} as Storage, {
      get() {
        throw new DOMException('denied', 'SecurityError');
      },
    });
    const store = createStore();
    store.loaded = true;
    hideGuide();
    expect(guideInWorkspace(store)).toBe(true);
    expect(doneSteps(store).has('inbox')).toBe(false);
  });
});
