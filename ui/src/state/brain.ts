// Each project's brain (tasks, notes, handoffs), fetched when first needed, again when forced, and
// again after the agents changed it. A changed brain stays shown until its new view arrives, so
// the views built on it keep their focus, scroll and open sections.
import { commands } from '@/ipc/commands';
import { currentProjectId } from './derive';
import type { BrainView } from '@/ipc/types';
import { notify, showToast, state, type Store } from './store';

const PICK_UP_GLOW_MS = 1500;

// Kept beside the store: each handoff's last seen status and when it was seen to be picked up.
const lastStatus = new Map<number, string>();
const pickedUpAt = new Map<number, number>();

const knownProject = (projectId: string) => state.projects.some((p) => p.id === projectId);

export async function loadBrain(force = false): Promise<void> {
  const projectId = currentProjectId();
  if (projectId === undefined) return;
  if (state.brain.has(projectId) && !force && !state.staleBrains.has(projectId)) return;
  // A project deleted while its brain is fetched has no brain left to show: the answer, even an
  // error, is dropped without a word.
  const known = knownProject(projectId);
  const gone = () => known && !knownProject(projectId);
  let view: BrainView;
  try {
    view = await commands.brain(projectId);
  } catch (error) {
    if (!gone()) showToast(String(error));
    return;
  }
  if (!view || gone()) return;
  for (const handoff of view.handoffs) {
    if (lastStatus.get(handoff.id) === 'open' && handoff.status === 'picked_up') pickedUpAt.set(handoff.id, Date.now());
    lastStatus.set(handoff.id, handoff.status);
  }
  state.brain = new Map(state.brain).set(projectId, view);
  if (state.staleBrains.has(projectId)) {
    state.staleBrains = new Set(state.staleBrains);
    state.staleBrains.delete(projectId);
  }
  notify();
}

// A deleted project's brain goes with it. Does not notify.
export function dropBrain(projectId: string): void {
  if (!state.brain.has(projectId)) return;
  state.brain = new Map(state.brain);
  state.brain.delete(projectId);
}

// After a change by the agents: the cached brain of that project, or of every project for "*", is
// fetched again the next time it is needed. Does not notify.
export function markBrainsStale(store: Store, projectId: string): void {
  const changed = projectId === '*' ? [...store.brain.keys()] : store.brain.has(projectId) ? [projectId] : [];
  if (changed.length === 0) return;
  store.staleBrains = new Set([...store.staleBrains, ...changed]);
}

export function recentlyPickedUp(handoffId: number): boolean {
  const at = pickedUpAt.get(handoffId);
  return at !== undefined && Date.now() - at < PICK_UP_GLOW_MS;
}
