// Whether a worktree agent's folder exists. The snapshot names it (null while no start has made
// it) and a terminal that opens runs in it; neither hears of a start that failed after git made
// the folder, of a headless start, or of a folder removed by hand, so the Delete dialog asks again.
import type { SessionRecord } from '@/ipc/types';
import { commands } from '@/ipc/commands';
import { notify, state } from './store';

// A record that does not say (one from an older host) counts as made.
export function worktreeMade(session: SessionRecord): boolean {
  return session.use_worktree && session.worktree !== null;
}

// Takes the session's worktree from a fresh snapshot; a failed one changes nothing.
export async function refreshWorktree(id: string): Promise<void> {
  let fresh: SessionRecord | undefined;
  try {
    fresh = (await commands.snapshot()).sessions.find((s) => s.id === id);
  } catch {
    return;
  }
  const session = state.sessions.get(id);
  if (!fresh || !session || fresh.worktree === undefined || fresh.worktree === session.worktree) return;
  state.sessions = new Map(state.sessions).set(id, { ...session, worktree: fresh.worktree });
  notify();
}
