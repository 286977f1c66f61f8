// Each project's brain (tasks, notes, handoffs), fetched when first needed and again when forced.
import { commands } from '@/ipc/commands';
import { currentProjectId } from './derive';
import { notify, state, toastOnError } from './store';

const PICK_UP_GLOW_MS = 1500;

// Kept beside the store: each handoff's last seen status and when it was seen to be picked up.
const lastStatus = new Map<number, string>();
const pickedUpAt = new Map<number, number>();

export async function loadBrain(force = false): Promise<void> {
  const projectId = currentProjectId();
  if (projectId === undefined) return;
  if (state.brain.has(projectId) && !force) return;
  const view = await toastOnError(commands.brain(projectId));
  if (!view) return;
  for (const handoff of view.handoffs) {
    if (lastStatus.get(handoff.id) === 'open' && handoff.status === 'picked_up') pickedUpAt.set(handoff.id, Date.now());
    lastStatus.set(handoff.id, handoff.status);
  }
  state.brain = new Map(state.brain).set(projectId, view);
  notify();
}

export function recentlyPickedUp(handoffId: number): boolean {
  const at = pickedUpAt.get(handoffId);
  return at !== undefined && Date.now() - at < PICK_UP_GLOW_MS;
}
