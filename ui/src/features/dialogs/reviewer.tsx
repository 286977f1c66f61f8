// Review mode: which agent of a project reviews every handoff, or none.
import { useState, type FormEvent } from 'react';

import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { ProviderLogo } from '@/components/ui/provider-logo';
import { Radio } from '@/components/ui/radio';
import { commands } from '@/ipc/commands';
import { cn } from '@/lib/utils';
import { loadBrain } from '@/state/brain';
import { providerInfo } from '@/state/derive';
import { loadSnapshot } from '@/state/snapshot';
import { showToast, useSelector } from '@/state/store';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { DialogForm, FormFooter, useSubmit } from './fields';
import { NotFound } from './not-found';
import { reviewerToast } from './texts';

function Choice(props: { value: string; chosen: string; onChoose: (value: string) => void; title: React.ReactNode; line: string }) {
  const checked = props.value === props.chosen;
  return (
    <label className={cn('flex cursor-pointer items-start gap-2.5 px-3 py-2.5 text-[13px]', checked && 'bg-brand-soft')}>
      <Radio name="reviewer" value={props.value} checked={checked} onChange={() => props.onChoose(props.value)} />
      <span className="grid gap-0.5">
        <span className="flex items-center gap-1.5 font-medium">{props.title}</span>
        <span className="text-[12px] text-muted-foreground">{props.line}</span>
      </span>
    </label>
  );
}

export function ReviewMode({ projectId }: { projectId: string }) {
  const { project, all, providers } = useSelector((s) => ({ project: s.projects.find((p) => p.id === projectId), all: s.sessions, providers: s.providers }));
  const [chosen, setChosen] = useState(project?.reviewer ?? '');
  const { error, run } = useSubmit();
  if (!project) return <NotFound title="Project not found" />;
  const sessions = [...all.values()].filter((s) => s.project_id === projectId).sort((a, b) => a.name.localeCompare(b.name));

  const save = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      const reviewer = chosen === '' ? null : chosen;
      await commands.setReviewer(projectId, reviewer);
      await loadSnapshot();
      await loadBrain(true);
      closeDialog();
      showToast(reviewerToast(reviewer, project.name));
    });
  };

  return (
    <DialogForm onSubmit={save}>
      <DialogHeader>
        <DialogTitle>Review mode for {project.name}</DialogTitle>
        <DialogDescription>
          When it's on, every handoff goes to the reviewing agent first. It checks the branch, commit and tests, then approves it
          or sends it back with notes. Only approved work reaches the next agent and you. The reviewer's own handoffs skip
          review.
        </DialogDescription>
      </DialogHeader>
      <div role="radiogroup" className="divide-y divide-border overflow-hidden rounded-lg border border-border">
        <Choice value="" chosen={chosen} onChoose={setChosen} title="Off" line="Handoffs go straight to the agent they're for." />
        {sessions.map((s) => (
          <Choice
            key={s.id}
            value={s.name}
            chosen={chosen}
            onChoose={setChosen}
            title={
              <>
                <ProviderLogo provider={s.provider} size={14} />
                {s.name}
              </>
            }
            line={`${providerInfo(s.provider, { providers }).name} reviews every other agent's handoffs`}
          />
        ))}
      </div>
      {sessions.length === 0 && (
        <p className="text-[12.5px] text-muted-foreground">Add an agent to this project first; it can then be the reviewer.</p>
      )}
      <p className="text-[12.5px] text-muted-foreground">A review is the agent's opinion, not permission. Commands still need your approval.</p>
      <FormError error={error} />
      <FormFooter submit="Save" />
    </DialogForm>
  );
}
