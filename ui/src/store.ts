// The page's state: changed in place and published with `notify`, which re-renders its readers.
import { useSyncExternalStore } from 'react';

export interface Snapshot {
  providers: unknown[];
  missing_providers: string[];
  profiles: unknown[];
  projects: unknown[];
  sessions: unknown[];
  approvals: unknown[];
}

export const state = {
  version: 0,
  loaded: false,
  providers: [] as unknown[],
  missingProviders: [] as string[],
  profiles: [] as unknown[],
  projects: [] as unknown[],
  sessions: [] as unknown[],
  approvals: [] as unknown[],
};

const subscribers = new Set<() => void>();

export function notify(): void {
  state.version += 1;
  for (const fn of subscribers) fn();
}

export function applySnapshot(snap: Snapshot): void {
  state.providers = snap.providers;
  state.missingProviders = snap.missing_providers;
  state.profiles = snap.profiles;
  state.projects = snap.projects;
  state.sessions = snap.sessions;
  state.approvals = snap.approvals;
  state.loaded = true;
  notify();
}

export function useStore(): number {
  return useSyncExternalStore(
    (fn) => {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
    () => state.version,
  );
}
