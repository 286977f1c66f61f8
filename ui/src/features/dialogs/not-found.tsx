// What a dialog about a session or project shows once that is gone from the store.
import { Button } from '@/components/ui/button';
import { DialogFooter, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { closeDialog } from '@/state/dialog';

// A footer with "Close" alone.
export function CloseFooter() {
  return (
    <DialogFooter>
      <Button variant="outline" onClick={closeDialog}>
        Close
      </Button>
    </DialogFooter>
  );
}

export function NotFound({ title }: { title: string }) {
  return (
    <>
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
      </DialogHeader>
      <CloseFooter />
    </>
  );
}
