// Delete project: ends and removes its agents and forgets its brain, once its name is typed.
import { useEffect, useState, type FormEvent } from 'react';

import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { closePane } from '@/features/terminals/terminals';
import { workspace } from '@/state/workspace';
import { commands } from '@/ipc/commands';
import { isLive } from '@/state/derive';
import { removeSession } from '@/state/selection';
import { loadSnapshot } from '@/state/snapshot';
import { dropBrain } from '@/state/brain';
import { showToast, useSelector } from '@/state/store';
import { refreshWorktrees, worktreeMade } from '@/state/worktree';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { DialogForm, useSubmit } from './fields';
import { NotFound } from './not-found';
import { deletedToast, deleteProjectDescription } from './texts';

export function DeleteProject({ projectId }: { projectId: string }) {
  const [removeWorktrees, setRemoveWorktrees] = useState(false);
  const [typed, setTyped] = useState('');
  const { error, busy, run } = useSubmit();
  const { project, sessions, approvals } = useSelector((s) => ({
    project: s.projects.find((p) => p.id === projectId),
    sessions: s.sessions,
    approvals: s.approvals,
  }));
  const agents = [...sessions.values()].filter((s) => s.project_id === projectId);
  // The worktree agents, as one key: the dialog asks once which of their worktrees are there.
  const asking = agents
    .filter((s) => s.use_worktree)
    .map((s) => s.id)
    .join('\n');
  useEffect(() => {
    if (asking) void refreshWorktrees(asking.split('\n'));
  }, [asking]);
  if (!project) return <NotFound title="Project not found" />;
  const ids = new Set(agents.map((s) => s.id));
  const running = agents.filter(isLive).length;
  const waiting = [...approvals.values()].filter((a) => ids.has(a.session_id) && a.state === 'pending').length;

  // Worktrees that no start has made have no folders to remove and no branches of their own to keep.
  const made = agents.some(worktreeMade);

  const confirmed = !busy && typed.trim() === project.name;
  // "Delete project", or Enter in the name field once the name is right.
  const remove = (e: FormEvent) => {
    e.preventDefault();
    if (!confirmed) return;
    void run(async () => {
      for (const s of agents) if (workspace.panes.has(s.id)) closePane(s.id);
      const notes = await commands.deleteProject(projectId, made && removeWorktrees);
      for (const s of agents) removeSession(s.id);
      await loadSnapshot();
      dropBrain(projectId);
      closeDialog();
      showToast(deletedToast(project.name, notes));
    });
  };

  return (
    <DialogForm onSubmit={remove}>
      <DialogHeader>
        <DialogTitle>Delete project {project.name}?</DialogTitle>
        <DialogDescription>{deleteProjectDescription(agents.length, running, waiting)}</DialogDescription>
      </DialogHeader>
      <p title={project.repo_path} className="truncate rounded-lg border border-border px-3 py-2 font-mono text-[12px]">
        {project.repo_path}
      </p>
      {made && (
        <label className="flex gap-2.5 text-[13px]">
          <Checkbox checked={removeWorktrees} onChange={(e) => setRemoveWorktrees(e.target.checked)} />
          <span className="grid gap-1">
            <span>Also remove the agents' worktree folders</span>
            <span className="text-[12px] text-muted-foreground">
              Any worktree with uncommitted changes is kept. Branches and commits stay in your repository either way.
            </span>
          </span>
        </label>
      )}
      <div className="grid gap-1.5">
        <label htmlFor="confirm-name" className="text-[12.5px]">
          Type <span className="font-mono">{project.name}</span> to confirm
        </label>
        <Input
          id="confirm-name"
          autoComplete="off"
          spellCheck={false}
          data-autofocus
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
      </div>
      <FormError error={error} />
      <DialogFooter>
        <Button type="button" variant="outline" onClick={closeDialog}>
          Cancel
        </Button>
        <Button type="submit" variant="destructive" disabled={!confirmed}>
          Delete project
        </Button>
      </DialogFooter>
    </DialogForm>
  );
}
