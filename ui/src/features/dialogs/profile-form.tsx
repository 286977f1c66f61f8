// Add sign-in profile: a new profile of a provider, then its sign-in when it is signed out.
import { useState, type FormEvent } from 'react';

import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Select } from '@/components/ui/select';
import { openSignIn } from '@/features/terminals/terminals';
import { commands } from '@/ipc/commands';
import { profileById } from '@/state/derive';
import { setProfileStatus } from '@/state/profiles';
import { loadSnapshot } from '@/state/snapshot';
import { notify, toastOnError, useSelector } from '@/state/store';
import { FormError } from './dialogs';
import { closeDialog } from '@/state/dialog';
import { DialogForm, Field, FormFooter, useProviderOptions, useSubmit } from './fields';

// Asks for a profile's sign-in state and keeps what comes back; a failure is a toast.
export async function checkProfile(id: string) {
  const status = await toastOnError(commands.checkProfile(id));
  if (status) {
    setProfileStatus(id, status);
    notify();
  }
  return status;
}

export function ProfileForm() {
  const firstProvider = useSelector((s) => s.providers[0]?.id ?? '');
  const [provider, setProvider] = useState(firstProvider);
  const [label, setLabel] = useState('');
  const providerOptions = useProviderOptions();
  const { error, run } = useSubmit();

  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run(async () => {
      const added = await commands.addProfile(provider, label);
      await loadSnapshot();
      closeDialog();
      if (!profileById(added.id)) return;
      const status = await checkProfile(added.id);
      if (status?.state === 'signed_out') void openSignIn(added.id);
    });
  };

  return (
    <DialogForm onSubmit={submit}>
      <DialogHeader>
        <DialogTitle>Add sign-in profile</DialogTitle>
        <DialogDescription>
          Each profile keeps its own provider sign-in. Next, the provider's own sign-in opens in a terminal for this profile.
          Brenmoor never sees or copies your credentials.
        </DialogDescription>
      </DialogHeader>
      <Field label="Provider" htmlFor="provider">
        <Select id="provider" name="provider" required value={provider} onValueChange={setProvider} options={providerOptions} />
      </Field>
      <Field label="Label" htmlFor="label">
        <Input id="label" name="label" required autoComplete="off" data-autofocus placeholder="Work" value={label} onChange={(e) => setLabel(e.target.value)} />
      </Field>
      <FormError error={error} />
      <FormFooter submit="Add profile" />
    </DialogForm>
  );
}
