// New project: a new folder with a fresh repository, or an existing repository.
import { useState, type FormEvent } from 'react';

import { Button } from '@/components/ui/button';
import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { commands } from '@/ipc/commands';
import { pickFolder } from '@/ipc/transport';
import { cn } from '@/lib/utils';
import { loadSnapshot } from '@/state/snapshot';
import { readKey, writeKey } from '@/state/storage';
import { showToast } from '@/state/store';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { DialogForm, Field, FormFooter, useSubmit } from './fields';
import { nameAfterPick, projectTarget } from './paths';

type Mode = 'create' | 'open';

const tabs: [Mode, string][] = [
  ['create', 'Create a new folder'],
  ['open', 'Use an existing repository'],
];

const mono = 'font-mono text-[13px]';

function FolderField(props: {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
  onBrowse: () => void;
}) {
  return (
    <Field label={props.label} htmlFor={props.id}>
      <div className="flex gap-2">
        <Input
          id={props.id}
          name={props.id}
          required
          autoComplete="off"
          spellCheck={false}
          placeholder={props.placeholder}
          className={mono}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
        />
        <Button type="button" variant="outline" onClick={props.onBrowse}>
          Browse…
        </Button>
      </div>
    </Field>
  );
}

export function ProjectForm() {
  const [mode, setMode] = useState<Mode>('create');
  const [name, setName] = useState('');
  const [parent, setParent] = useState(() => readKey('vellicor.projectParent') ?? '');
  const [path, setPath] = useState('');
  const { error, setError, busy, run } = useSubmit();
  const target = projectTarget(parent, name);

  const browseParent = async () => {
    const picked = await pickFolder('Where should the project folder go?');
    if (picked !== null) setParent(picked);
  };
  const browseRepository = async () => {
    const picked = await pickFolder('Choose a Git repository');
    if (picked === null) return;
    setPath(picked);
    setName((typed) => nameAfterPick(typed, picked));
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      if (mode === 'create') {
        const location = parent.trim();
        await commands.createProject(name.trim(), location);
        writeKey('vellicor.projectParent', location);
        showToast(`Created ${target} with a Git repository.`);
      } else {
        await commands.addProject(name.trim(), path.trim());
      }
      await loadSnapshot();
      closeDialog();
    });
  };

  return (
    <DialogForm onSubmit={submit}>
      <DialogHeader>
        <DialogTitle>New project</DialogTitle>
        <DialogDescription>Each agent works in its own worktree of the project's Git repository.</DialogDescription>
      </DialogHeader>
      <div role="tablist" className="inline-flex h-9 w-fit items-center rounded-lg bg-muted p-[3px] ring-1 ring-border ring-inset">
        {tabs.map(([value, label]) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={mode === value}
            className={cn(
              'h-full rounded-md px-3 text-[13px] font-medium text-foreground/60 hover:text-foreground',
              mode === value && 'bg-card text-foreground shadow-sm',
            )}
            onClick={() => {
              setMode(value);
              setError('');
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <Field label="Name" htmlFor="name">
        <Input id="name" name="name" required autoComplete="off" data-autofocus placeholder="my-app" value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      {mode === 'create' ? (
        <>
          <FolderField
            id="parent"
            label="Location"
            placeholder="/home/you/src"
            value={parent}
            onChange={setParent}
            onBrowse={() => void browseParent()}
          />
          <p data-target-hint className="text-[12.5px] text-muted-foreground">
            {target ? (
              <>
                Brenmoor creates <span className="font-mono">{target}</span>, runs <span className="font-mono">git init</span> and
                makes a first commit with a README.
              </>
            ) : (
              'Pick a location and a name.'
            )}
          </p>
        </>
      ) : (
        <FolderField
          id="path"
          label="Git repository folder"
          placeholder="/home/you/src/my-repo"
          value={path}
          onChange={setPath}
          onBrowse={() => void browseRepository()}
        />
      )}
      <FormError error={error} />
      <FormFooter submit={mode === 'create' ? 'Create project' : 'Add project'} disabled={busy} />
    </DialogForm>
  );
}
