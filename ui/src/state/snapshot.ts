// Fills the store from a snapshot.
import { commands } from '@/ipc/commands';
import type { Snapshot } from '@/ipc/types';
import { loadBrain } from './brain';
import { loadOutput } from './output';
import { keptProfiles } from './profiles';
import { notify, state } from './store';

// A failed snapshot leaves the store's records as they were and passes the failure on. `requested`
// is a snapshot already asked for; without it one is asked for now.
export async function loadSnapshot(requested?: Promise<Snapshot>): Promise<void> {
  const snap = await (requested ?? commands.snapshot());
  state.providers = snap.providers;
  state.missing = snap.missing_providers;
  state.profiles = keptProfiles(snap.profiles);
  state.projects = snap.projects;
  state.sessions = new Map(snap.sessions.map((s) => [s.id, s]));
  state.approvals = new Map(snap.approvals.map((a) => [a.id, a]));
  if (!state.sessions.has(state.selected)) state.selected = state.sessions.keys().next().value ?? '';
  state.loaded = true;
  state.loadError = null;
  notify();
  if (state.selected) void loadOutput(state.selected);
  void loadBrain();
}

// The first snapshot: when it cannot be read the page says why instead of showing an empty
// workspace, and the failure is passed on (the start-up stops there).
export async function loadFirstSnapshot(requested?: Promise<Snapshot>): Promise<void> {
  try {
    await loadSnapshot(requested);
  } catch (error) {
    state.loadError = String(error);
    notify();
    throw error;
  }
}
