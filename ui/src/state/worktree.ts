// Whether a worktree agent's folder exists. The snapshot names it (null while no start has made
// it) and a terminal that opens runs in it; neither hears of a start that failed after git made
// the folder, of a headless start, or of a folder removed by hand, so the Delete dialogs ask again.
import type { SessionRecord } from '@/ipc/types';
import { commands } from '@/ipc/commands';
import { notify, state } from './store';

// A record that does not say (one from an older host) counts as made.
export function worktreeMade(session: SessionRecord): boolean {
  return session.use_worktree && session.worktree !== null;
}

// Takes the sessions' worktrees from one fresh snapshot; a failed one changes nothing.
export async function refreshWorktrees(ids: readonly string[]): Promise<void> {
  let fresh: SessionRecord[];
  try {
    fresh = (await commands.snapshot()).sessions;
  } catch {
    return;
  }
  let sessions: Map<string, SessionRecord> | null = null;
  for (const id of ids) {
    const worktree = fresh.find((s) => s.id === id)?.worktree;
    const session = state.sessions.get(id);
    if (!session || worktree === undefined || worktree === session.worktree) continue;
    sessions ??= new Map(state.sessions);
    sessions.set(id, { ...session, worktree });
  }
  if (!sessions) return;
  state.sessions = sessions;
  notify();
}
