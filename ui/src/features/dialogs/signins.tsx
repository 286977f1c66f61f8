// Sign-ins: every profile with its state and the buttons that fit it.
import { Button } from '@/components/ui/button';
import { Badge } from '@/components/ui/badge';
import { DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { openSignIn } from '@/features/terminals/terminals';
import { commands } from '@/ipc/commands';
import type { Profile } from '@/ipc/types';
import { useFocusHome } from '@/lib/focus-home';
import { cn } from '@/lib/utils';
import { providerInfo } from '@/state/derive';
import { profileLabel } from '@/state/labels';
import { setProfileStatus } from '@/state/profiles';
import { notify, toastOnError, useSelector } from '@/state/store';
import { closeDialog, openDialog } from '@/state/dialog';
import { checkProfile } from './profile-form';

async function signOut(id: string) {
  const status = await toastOnError(commands.signOut(id));
  if (!status) return;
  setProfileStatus(id, status);
  notify();
}

function ProfileRow({ profile }: { profile: Profile }) {
  const status = profile.status ?? { state: 'unknown' };
  const s = status.state;
  const provider = useSelector((st) => providerInfo(profile.provider, st));
  const bad = s === 'signed_out' || s === 'unsupported' || s === 'error';
  // "Check" and "Sign out" change the row's buttons under the focus; it stays on the row.
  const focusHome = useFocusHome<HTMLLIElement>();
  return (
    <li
      {...focusHome}
      tabIndex={-1}
      data-profile={profile.id}
      className="flex items-center gap-3 px-3 py-2.5 outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:ring-inset"
    >
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-[13px] font-medium">{profile.label}</span>
          {provider.fake && (
            <Badge variant="outline" className="border-dashed">
              Simulated
            </Badge>
          )}
        </div>
        <div className={cn('text-[12px]', bad ? 'text-destructive' : 'text-muted-foreground')}>
          {provider.name} · {profileLabel(s)}
        </div>
        {'reason' in status && <div className="text-[12px] text-muted-foreground">{status.reason}</div>}
      </div>
      <div className="flex shrink-0 gap-1.5">
        {s === 'signed_in' && (
          <Button size="xs" variant="outline" onClick={() => void signOut(profile.id)}>
            Sign out
          </Button>
        )}
        {s !== 'signed_in' && s !== 'unsupported' && (
          <Button
            size="xs"
            variant={s === 'signed_out' ? 'default' : 'outline'}
            onClick={() => {
              closeDialog();
              void openSignIn(profile.id);
            }}
          >
            Sign in
          </Button>
        )}
        {(s === 'unknown' || s === 'error') && (
          <Button size="xs" variant="outline" onClick={() => void checkProfile(profile.id)}>
            Check
          </Button>
        )}
      </div>
    </li>
  );
}

export function SignIns() {
  const profiles = useSelector((s) => s.profiles);
  return (
    <>
      <DialogHeader>
        <DialogTitle>Sign-ins</DialogTitle>
        <DialogDescription>
          Each agent uses one profile. Profiles never share credentials, and Brenmoor never switches accounts for you.
        </DialogDescription>
      </DialogHeader>
      <ul className="divide-y divide-border rounded-lg border border-border">
        {profiles.length === 0 ? (
          <li className="px-3 py-2.5 text-[13px] text-muted-foreground">No sign-in profiles yet.</li>
        ) : (
          profiles.map((p) => <ProfileRow key={p.id} profile={p} />)
        )}
      </ul>
      <DialogFooter className="sm:justify-between">
        <Button variant="outline" onClick={() => openDialog('profile')}>
          Add profile…
        </Button>
        <Button onClick={closeDialog}>Done</Button>
      </DialogFooter>
    </>
  );
}
