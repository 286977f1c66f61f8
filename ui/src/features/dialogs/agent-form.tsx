// New agent: one session of a provider, with its sign-in profile, branch and worktree.
import { useState, type FormEvent } from 'react';

import { Checkbox } from '@/components/ui/checkbox';
import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { providerTone } from '@/components/ui/provider-logo';
import { Select } from '@/components/ui/select';
import { openAgent } from '@/features/terminals/terminals';
import { commands } from '@/ipc/commands';
import type { Profile } from '@/ipc/types';
import { providerInfo } from '@/state/derive';
import { profileLabel } from '@/state/labels';
import { selectSession } from '@/state/selection';
import { loadSnapshot } from '@/state/snapshot';
import { useSelector, type Store } from '@/state/store';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { DialogForm, Field, FormFooter, useProviderOptions, useSubmit } from './fields';

export function profileOptionText(profile: Profile): string {
  return profile.status ? `${profile.label} · ${profileLabel(profile.status.state)}` : profile.label;
}

function initialProject(s: Store, projectId: string | undefined): string {
  const known = (id: string | undefined) => id !== undefined && s.projects.some((p) => p.id === id);
  if (known(projectId)) return projectId!;
  const selected = s.sessions.get(s.selected)?.project_id;
  if (known(selected)) return selected!;
  return s.projects[0]?.id ?? '';
}

// An example name for an agent of a provider: "Claude" and "Codex" for those providers and their
// simulations, else the provider's name.
export function agentNameExample(provider: string, providers: Store['providers']): string {
  const tone = providerTone(provider);
  if (tone === 'claude') return 'Claude';
  if (tone === 'codex') return 'Codex';
  return providerInfo(provider, { providers }).name;
}

const firstProfileOf = (profiles: readonly Profile[], provider: string) => profiles.find((p) => p.provider === provider)?.id ?? '';

export function AgentForm({ projectId }: { projectId?: string }) {
  const { projects, providers, allProfiles, opening } = useSelector((s) => ({
    projects: s.projects,
    providers: s.providers,
    allProfiles: s.profiles,
    opening: initialProject(s, projectId),
  }));
  const [name, setName] = useState('');
  const [project, setProject] = useState(opening);
  const [provider, setProvider] = useState(() => providers[0]?.id ?? '');
  const [profile, setProfile] = useState(() => firstProfileOf(allProfiles, providers[0]?.id ?? ''));
  const [branch, setBranch] = useState('');
  const [worktree, setWorktree] = useState(true);
  const { error, run } = useSubmit();
  const profiles = allProfiles.filter((p) => p.provider === provider);
  const providerOptions = useProviderOptions();
  const namePlaceholder = agentNameExample(provider, providers);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      if (!profile) throw new Error('Add a sign-in profile for this provider first.');
      const record = await commands.createSession({
        name: name.trim(),
        provider,
        project_id: project,
        profile_id: profile,
        branch,
        use_worktree: worktree,
      });
      await loadSnapshot();
      selectSession(record.id);
      closeDialog();
      void openAgent(record.id);
    });
  };

  return (
    <DialogForm onSubmit={submit}>
      <DialogHeader>
        <DialogTitle>New agent</DialogTitle>
        <DialogDescription>One Claude Code or Codex session with its own sign-in profile, branch and worktree.</DialogDescription>
      </DialogHeader>
      <Field label="Name" htmlFor="name">
        <Input id="name" name="name" required autoComplete="off" data-autofocus placeholder={namePlaceholder} value={name} onChange={(e) => setName(e.target.value)} />
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Project" htmlFor="project">
          <Select
            id="project"
            name="project"
            required
            value={project}
            onValueChange={setProject}
            options={projects.map((p) => ({ value: p.id, text: p.name }))}
            placeholder="No projects yet"
          />
        </Field>
        <Field label="Provider" htmlFor="provider">
          <Select
            id="provider"
            name="provider"
            required
            value={provider}
            onValueChange={(next) => {
              setProvider(next);
              setProfile(firstProfileOf(allProfiles, next));
            }}
            options={providerOptions}
          />
        </Field>
      </div>
      {/* Required: the submission itself checks it, and says what to do when the provider has none. */}
      <Field label="Sign-in profile" htmlFor="profile">
        <Select
          id="profile"
          name="profile"
          value={profile}
          onValueChange={setProfile}
          options={profiles.map((p) => ({ value: p.id, text: profileOptionText(p) }))}
          placeholder="No sign-in profile for this provider"
        />
      </Field>
      <Field label="Branch" htmlFor="branch">
        <Input
          id="branch"
          name="branch"
          autoComplete="off"
          spellCheck={false}
          placeholder="vellicor/<name>"
          className="font-mono text-[13px]"
          value={branch}
          onChange={(e) => setBranch(e.target.value)}
        />
      </Field>
      <label className="flex gap-2 text-[13px]">
        <Checkbox name="worktree" checked={worktree} onChange={(e) => setWorktree(e.target.checked)} />{' '}
        Own Git worktree (recommended)
      </label>
      <FormError error={error} />
      <FormFooter submit="Create agent" />
    </DialogForm>
  );
}
