// Fills the store from a snapshot.
import { commands } from '@/ipc/commands';
import type { Snapshot } from '@/ipc/types';
import { loadBrain } from './brain';
import { loadOutput } from './output';
import { keptProfiles } from './profiles';
import { notify, state } from './store';

// A failed snapshot leaves the store as it was and passes the failure on. `requested` is a
// snapshot already asked for; without it one is asked for now.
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
  notify();
  if (state.selected) void loadOutput(state.selected);
  void loadBrain();
}
