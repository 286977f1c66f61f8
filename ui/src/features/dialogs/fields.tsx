// Pieces the forms share: a labelled field, a form's busy/error state and the provider options.
import { useState, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { DialogFooter } from '@/components/ui/dialog';
import type { SelectOption } from '@/components/ui/select';

import { cn } from '@/lib/utils';
import { providerInfo } from '@/state/derive';
import { sameRecords, useSelector } from '@/state/store';
import { closeDialog } from '@/state/dialog';

export function Field({ label, htmlFor, children, className }: { label: string; htmlFor: string; children: ReactNode; className?: string }) {
  return (
    <div className={cn('grid gap-1.5', className)}>
      <label htmlFor={htmlFor} className="text-[12.5px] font-medium">
        {label}
      </label>
      {children}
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

