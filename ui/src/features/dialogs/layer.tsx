// The dialogs' place in the page. The host and every form are loaded on demand (see `lazyPart`);
// the host is mounted when the first dialog opens and stays mounted from then on.
import { Suspense, useState } from 'react';

import { lazyPart } from '@/lib/lazy-part';
import { useSelector } from '@/state/store';

export const DialogHost = lazyPart(async () => {
  const [host] = await Promise.all([import('./dialogs'), import('./forms')]);
  return host.DialogHost;
});

export function DialogLayer() {
  const open = useSelector((s) => s.dialog.kind !== null);
  const [needed, setNeeded] = useState(false);
  if (!needed && open) setNeeded(true);
  if (!needed && !open) return null;
  return (
    <Suspense fallback={null}>
      <DialogHost />
    </Suspense>
  );
}
