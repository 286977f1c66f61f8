// Delete agent: ends its terminal and removes it, optionally with its worktree folder.
import { useEffect, useState } from 'react';

import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { closePane } from '@/features/terminals/terminals';
import { workspace } from '@/state/workspace';
import { commands } from '@/ipc/commands';
import { removeSession } from '@/state/selection';
import { showToast, useSelector } from '@/state/store';
import { refreshWorktrees, worktreeMade } from '@/state/worktree';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { useSubmit } from './fields';
import { NotFound } from './not-found';
import { deleteAgentDescription, deletedToast } from './texts';

export function DeleteAgent({ sessionId }: { sessionId: string }) {
  const [removeWorktree, setRemoveWorktree] = useState(false);
  const { error, busy, run } = useSubmit();
  const { session, waiting } = useSelector((s) => ({
    session: s.sessions.get(sessionId),
    waiting: [...s.approvals.values()].filter((a) => a.session_id === sessionId && a.state === 'pending').length,
  }));
  const asks = session?.use_worktree ?? false;
  useEffect(() => {
    if (asks) void refreshWorktrees([sessionId]);
  }, [asks, sessionId]);
  if (!session) return <NotFound title="Agent not found" />;
  // A worktree that no start has made has no folder to remove and no branch of its own to keep.
  const made = worktreeMade(session);

  const remove = () =>
    void run(async () => {
      if (workspace.panes.has(sessionId)) closePane(sessionId);
      const note = await commands.deleteSession(sessionId, made && removeWorktree);
      removeSession(sessionId);
      closeDialog();
      showToast(deletedToast(session.name, note ? [note] : []));
    });

  return (
    <>
      <DialogHeader>
        <DialogTitle>Delete {session.name}?</DialogTitle>
        <DialogDescription>{deleteAgentDescription(waiting)}</DialogDescription>
      </DialogHeader>
      {made && (
        <label className="flex gap-2.5 rounded-lg border border-border p-3 text-[13px]">
          <Checkbox checked={removeWorktree} onChange={(e) => setRemoveWorktree(e.target.checked)} />
          <span className="grid min-w-0 gap-1">
            <span>Also remove its worktree folder</span>
            {session.cwd && (
              <span title={session.cwd} className="truncate font-mono text-[12px] text-muted-foreground">
                {session.cwd}
              </span>
            )}
            <span className="text-[12px] text-muted-foreground">
              Kept if it has uncommitted changes. The branch <span className="font-mono">{session.branch}</span> and its commits
              stay in your repository either way.
            </span>
          </span>
        </label>
      )}
      <FormError error={error} />
      <DialogFooter>
        <Button variant="outline" onClick={closeDialog}>
          Cancel
        </Button>
        <Button variant="destructive" disabled={busy} onClick={remove}>
          Delete agent
        </Button>
      </DialogFooter>
    </>
  );
}
