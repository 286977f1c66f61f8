// The one dialog host, showing the dialog that the store says is open.
import { useLayoutEffect, useState, type ReactNode } from 'react';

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

// A dialog opens centred and then keeps its top edge where it is while its content changes height
// (a form's mode, an error alert, an expanded step): it grows and shrinks at the bottom instead of
// moving as a whole. It never leaves the window: grown past the window's bottom it moves up as far
// as needed, and taller than the window it scrolls its body (the kit caps its height). A new kind,
// or a change of the window's size, centres it again.
const windowMargin = 16;

function useSteadyTop(kind: DialogKind | null) {
  const [content, setContent] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!content || !kind) return;
    let steady = 0;
    const fit = () => {
      const room = window.innerHeight - windowMargin - content.offsetHeight;
      content.style.top = `${Math.max(windowMargin, Math.min(steady, Math.round(room)))}px`;
    };
    const place = () => {
      content.style.removeProperty('top');
      content.style.removeProperty('translate');
      steady = Math.max(windowMargin, Math.round(content.getBoundingClientRect().top));
      content.style.translate = '-50% 0';
      fit();
    };
    place();
    const sizes = new ResizeObserver(fit);
    sizes.observe(content);
    window.addEventListener('resize', place);
    return () => {
      sizes.disconnect();
      window.removeEventListener('resize', place);
    };
  }, [content, kind]);
  return setContent;
}

export function DialogHost() {
  const { kind, opts } = useSelector((s) => ({ kind: s.dialog.kind, opts: s.dialog.opts }));
  const body = kind ? dialogBodies[kind] : undefined;
  const contentRef = useSteadyTop(kind);
  return (
    <Dialog open={kind !== null} onOpenChange={(open) => !open && closeDialog()}>
      {kind && (
        // A kind of its own content: a dialog that replaces another mounts afresh and takes the
        // focus as one opened on its own does.
        <DialogContent
          key={kind}
          ref={contentRef}
          data-dialog={kind}
          aria-describedby={undefined}
          onOpenAutoFocus={focusMarkedField}
          // The guide keeps its head in view and scrolls its steps itself.
          className={kind === 'guide' ? 'flex flex-col gap-4 sm:max-w-[520px]' : 'gap-4 sm:max-w-[460px]'}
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
