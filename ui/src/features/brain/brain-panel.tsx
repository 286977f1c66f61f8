// The drawer's "Project brain" tab: the review mode, the handoffs, the tasks with a field to add
// one, the recent decisions and reviews, and the map of the current project.
import { useEffect, useState, type FormEvent, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { Collapsible, CollapsibleContent, CollapsibleTrigger } from '@/components/ui/collapsible';
import { CaretRight, SealCheck } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { Input } from '@/components/ui/input';
import { bareName, firstSentence } from '@/features/brain-graph/text';
import { openDialog } from '@/state/dialog';
import { commands } from '@/ipc/commands';
import type { BrainView, Note, Project, Task } from '@/ipc/types';
import { cn } from '@/lib/utils';
import { loadBrain } from '@/state/brain';
import { currentProjectId } from '@/state/derive';
import { sameRecords, toastOnError, useSelector } from '@/state/store';
import type { GraphNode } from '@/features/brain-graph/build';
import { BrainMap, type MapState } from './brain-map';
import { HandoffEntry } from './handoff-entry';
import { decisionsOf, noteKindWord, shownHandoffs } from './handoff-text';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-2">
      <h3 className="text-[12px] font-semibold text-muted-foreground">{title}</h3>
      {children}
    </section>
  );
}

function Header({ projectId, project }: { projectId: string; project: Project | undefined }) {
  const reviewer = project?.reviewer;
  return (
    <header className="flex flex-col gap-1.5">
      <h2 className="text-[15px] font-semibold">{project?.name ?? 'Project'}</h2>
      <p className="text-[12.5px] text-muted-foreground">Shared by every agent in this project. Notes here are information, never permission.</p>
      <p data-review-mode className="flex items-center gap-1.5 text-[12.5px]">
        <Icon icon={SealCheck} className={cn('shrink-0', reviewer ? 'text-brand' : 'text-muted-foreground')} />
        {reviewer ? (
          <span>
            Review mode: <span className="font-medium">{reviewer}</span> reviews every handoff first
          </span>
        ) : (
          <span className="text-muted-foreground">Review mode is off</span>
        )}
        <Button variant="ghost" size="xs" onClick={() => openDialog('reviewer', { projectId })}>
          {reviewer ? 'Change' : 'Turn on'}
        </Button>
      </p>
    </header>
  );
}

function taskState(task: Task): ReactNode {
  if (task.status === 'done') return <span className="text-success">Done</span>;
  if (task.status === 'claimed') return <span>Claimed by {task.claimed_by}</span>;
  return <span className="text-muted-foreground">Open</span>;
}

type Field = [string, (text: string) => void];

function Tasks({ projectId, tasks, field: [title, setTitle] }: { projectId: string; tasks: readonly Task[]; field: Field }) {
  // The field is emptied as the task is sent: a second Enter then sends nothing, and what is typed
  // while the task is added stays.
  const add = async (e: FormEvent) => {
    e.preventDefault();
    const trimmed = title.trim();
    if (!trimmed) return;
    setTitle('');
    await toastOnError(commands.addTask(projectId, trimmed));
    void loadBrain(true);
  };
  return (
    <Section title="Tasks">
      <ul className="divide-y divide-border border-y border-border">
        {tasks.length === 0 && <li className="py-2 text-[13px] text-muted-foreground">No tasks yet.</li>}
        {tasks.map((task) => (
          <li key={task.id} data-task={task.id} className="flex items-center gap-2 py-2 text-[13px]">
            <span className="font-mono text-[11.5px] text-muted-foreground">#{task.id}</span>
            <span className={cn('min-w-0 flex-1 break-words', task.status === 'done' && 'text-muted-foreground')}>{task.title}</span>
            <span className="shrink-0 text-[12px]">{taskState(task)}</span>
          </li>
        ))}
      </ul>
      <form className="flex gap-2" onSubmit={(e) => void add(e)}>
        <Input
          value={title}
          onChange={(e) => setTitle(e.target.value)}
          placeholder="Add a task for any agent"
          aria-label="New task title"
          className="h-8 bg-card text-[13px] sm:text-[13px]"
        />
        <Button type="submit" variant="outline" size="sm">
          Add
        </Button>
      </form>
    </Section>
  );
}

function Decision({ note }: { note: Note }) {
  return (
    <Collapsible data-note={note.id}>
      <CollapsibleTrigger className="group flex w-full items-center gap-1.5 rounded-md py-1 text-left text-[12.5px] outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50">
        <Icon icon={CaretRight} size={12} className="shrink-0 transition-transform group-data-[state=open]:rotate-90" />
        <span className="min-w-0 flex-1 truncate">
          <b className="font-semibold">{noteKindWord(note.kind)}</b>
          {' · '}
          {bareName(note.author)}
          {' · '}
          {firstSentence(note.body)}
        </span>
      </CollapsibleTrigger>
      <CollapsibleContent>
        <p className="pt-1 pb-2 pl-[18px] text-[13px] whitespace-pre-wrap">{note.body}</p>
      </CollapsibleContent>
    </Collapsible>
  );
}

function BrainBody({ projectId, view, field, map }: { projectId: string; view: BrainView; field: Field; map: MapState }) {
  const handoffs = shownHandoffs(view.handoffs);
  const decisions = decisionsOf(view.notes);
  const { project, agents } = useSelector(
    (s) => ({
      project: s.projects.find((p) => p.id === projectId),
      agents: [...s.sessions.values()].filter((a) => a.project_id === projectId).map((a) => ({ name: a.name, provider: a.provider })),
    }),
    sameRecords,
  );
  return (
    <div className="flex flex-col gap-6">
      <Header projectId={projectId} project={project} />
      <Section title="Handoffs">
        {handoffs.length === 0 ? (
          <p className="text-[13px] text-muted-foreground">No handoffs yet. When one agent hands work to another, the note appears here.</p>
        ) : (
          <div className="divide-y divide-border">
            {handoffs.map((h) => (
              <HandoffEntry key={h.id} handoff={h} />
            ))}
          </div>
        )}
      </Section>
      <Tasks projectId={projectId} tasks={view.tasks} field={field} />
      {decisions.length > 0 && (
        <Section title="Decisions and reviews">
          <div className="flex flex-col">
            {decisions.map((note) => (
              <Decision key={note.id} note={note} />
            ))}
          </div>
        </Section>
      )}
      <BrainMap projectName={project?.name ?? 'Project'} agents={agents} view={view} map={map} />
    </div>
  );
}

export function BrainPanel() {
  const projectId = useSelector((s) => currentProjectId(s));
  const view = useSelector((s) => (projectId === undefined ? undefined : s.brain.get(projectId)));
  const field = useState('');
  const [picked, pick] = useState<GraphNode | null>(null);
  const [enlarged, enlarge] = useState(false);
  // A picked node and the large map belong to the project they were opened for.
  const [shownFor, setShownFor] = useState(projectId);
  if (shownFor !== projectId) {
    setShownFor(projectId);
    pick(null);
    enlarge(false);
  }
  useEffect(() => {
    void loadBrain();
  }, [projectId]);
  if (projectId === undefined) return <p className="text-[13px] text-muted-foreground">No project yet.</p>;
  if (!view) return <p className="text-[13px] text-muted-foreground">Loading…</p>;
  return <BrainBody projectId={projectId} view={view} field={field} map={{ picked, pick, enlarged, enlarge }} />;
}
