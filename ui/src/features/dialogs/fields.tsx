// Pieces the forms share: a form that checks its required fields itself, a labelled field, a form's
// busy/error state and the provider options.
import { createContext, useContext, useLayoutEffect, useState, type FormEvent, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { DialogFooter } from '@/components/ui/dialog';
import type { SelectOption } from '@/components/ui/select';

import { cn } from '@/lib/utils';
import { providerInfo } from '@/state/derive';
import { sameRecords, useSelector } from '@/state/store';
import { closeDialog } from '@/state/dialog';

// The field a form found empty, by its id, with what the form says about it.
type Missing = { field: string; text: string };

const MissingField = createContext<Missing | null>(null);

// The first required field of `form` left empty (white space alone is an entry), in the order of
// the form.
function firstMissing(form: HTMLFormElement): Missing | null {
  for (const element of form.elements) {
    if (!(element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement)) continue;
    if (!element.required || !element.validity.valueMissing) continue;
    const field = element.closest('[data-field]')?.getAttribute('data-field');
    if (field) return { field, text: element instanceof HTMLSelectElement ? 'Select an item in the list.' : 'Fill out this field.' };
  }
  return null;
}

// A dialog's form. It checks its required fields itself rather than leaving it to the web view,
// whose message bubble the toolkit draws outside the page's theme: the first required field left
// empty is said so under the field and takes the focus, and the form is not sent. Editing that
// field takes the word back.
export function DialogForm({ onSubmit, children }: { onSubmit: (e: FormEvent<HTMLFormElement>) => void; children: ReactNode }) {
  const [missing, setMissing] = useState<Missing | null>(null);
  const submit = (e: FormEvent<HTMLFormElement>) => {
    const found = firstMissing(e.currentTarget);
    setMissing(found);
    if (!found) return onSubmit(e);
    e.preventDefault();
    document.getElementById(found.field)?.focus();
  };
  const edited = (e: FormEvent<HTMLFormElement>) => {
    if (missing && e.target instanceof Element && e.target.closest('[data-field]')?.getAttribute('data-field') === missing.field) setMissing(null);
  };
  return (
    <form noValidate className="grid gap-4" onSubmit={submit} onInput={edited} onChange={edited}>
      <MissingField.Provider value={missing}>{children}</MissingField.Provider>
    </form>
  );
}

// A label over its control (the element whose id is `htmlFor`), and under it what the form says
// when it found the control empty: the control is then marked invalid and described by that text.
export function Field({ label, htmlFor, children, className }: { label: string; htmlFor: string; children: ReactNode; className?: string }) {
  const missing = useContext(MissingField);
  const said = missing?.field === htmlFor ? missing.text : null;
  const saidId = `${htmlFor}-missing`;
  useLayoutEffect(() => {
    const control = document.getElementById(htmlFor);
    if (!control || !said) return;
    control.setAttribute('aria-invalid', 'true');
    control.setAttribute('aria-describedby', saidId);
    return () => {
      control.removeAttribute('aria-invalid');
      control.removeAttribute('aria-describedby');
    };
  }, [htmlFor, said, saidId]);
  return (
    <div data-field={htmlFor} className={cn('grid gap-1.5', className)}>
      <label htmlFor={htmlFor} className="text-[12.5px] font-medium">
        {label}
      </label>
      {children}
      {said && (
        <p id={saidId} className="text-[12px] text-destructive">
          {said}
        </p>
      )}
    </div>
  );
}

// A command's rejection is its own text; an error the form raises reads "Error: …".
export function errorText(error: unknown): string {
  return typeof error === 'string' ? error : String(error);
}

// The error text and busy flag of one form, and a submit wrapper that keeps them right.
export function useSubmit() {
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return { error, setError, busy, run };
}

// The provider list's options: the provider's name, or a simulated one's display name marked.
export function useProviderOptions(): SelectOption[] {
  return useSelector(
    (s) => s.providers.map((p) => ({ value: p.id, text: p.fake ? `${providerInfo(p.id, s).name} (simulated)` : p.name })),
    sameRecords,
  );
}

// A form's footer: "Cancel" and its submit button.
export function FormFooter({ submit, disabled = false }: { submit: string; disabled?: boolean }) {
  return (
    <DialogFooter>
      <Button type="button" variant="outline" onClick={closeDialog}>
        Cancel
      </Button>
      <Button type="submit" disabled={disabled}>
        {submit}
      </Button>
    </DialogFooter>
  );
}

