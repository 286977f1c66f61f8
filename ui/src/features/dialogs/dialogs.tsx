// The one dialog host, showing the dialog that the store says is open.
import type { ReactNode } from 'react';

import { Dialog, DialogContent, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { useSelector } from '@/state/store';
import { closeDialog, type DialogKind, type DialogOptions } from '@/state/dialog';

// The forms fill these in; until then a kind shows its title only.
export const dialogBodies: Partial<Record<DialogKind, (opts: DialogOptions) => ReactNode>> = {};

const titles: Record<DialogKind, string> = {
  guide: 'Getting started',
  project: 'New project',
  agent: 'New agent',
  profile: 'Add sign-in profile',
  signins: 'Sign-ins',
  help: 'Keyboard',
  delete: 'Delete agent',
  deleteProject: 'Delete project',
  reviewer: 'Review mode',
};

// A form's first field carries `data-autofocus` and takes the focus when the dialog opens; other
// dialogs keep the kit's own choice.
function focusMarkedField(e: Event): void {
  const field = e.target instanceof HTMLElement ? e.target.querySelector<HTMLElement>('[data-autofocus]') : null;
  if (!field) return;
  e.preventDefault();
  field.focus();
}

export function DialogHost() {
  const { kind, opts } = useSelector((s) => ({ kind: s.dialog.kind, opts: s.dialog.opts }));
  const body = kind ? dialogBodies[kind] : undefined;
  return (
    <Dialog open={kind !== null} onOpenChange={(open) => !open && closeDialog()}>
      {kind && (
        <DialogContent
          data-dialog={kind}
          aria-describedby={undefined}
          onOpenAutoFocus={focusMarkedField}
          className={kind === 'guide' ? 'gap-4 sm:max-w-[520px]' : 'gap-4 sm:max-w-[460px]'}
        >
          {body ? (
            body(opts)
          ) : (
            <DialogHeader>
              <DialogTitle>{titles[kind]}</DialogTitle>
            </DialogHeader>
          )}
        </DialogContent>
      )}
    </Dialog>
  );
}

// A form's error alert: nothing without an error text.
export function FormError({ error }: { error: string }) {
  if (!error) return null;
  return (
    <p
      role="alert"
      className="rounded-md border border-destructive/30 bg-destructive/5 px-3 py-2 text-[12.5px] text-destructive"
    >
      {error}
    </p>
  );
}
