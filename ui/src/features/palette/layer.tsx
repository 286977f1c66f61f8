// The command palette's place in the page. Its code is loaded on demand (see `lazyPart`); it is
// mounted when it first opens and stays mounted from then on.
import { Suspense, useState } from 'react';

import { lazyPart } from '@/lib/lazy-part';
import { setPaletteOpen } from '@/state/palette';
import { useSelector } from '@/state/store';

export const CommandPalette = lazyPart(() => import('./palette').then((palette) => palette.CommandPalette));

export function PaletteLayer() {
  const open = useSelector((s) => s.paletteOpen);
  const [needed, setNeeded] = useState(false);
  if (!needed && open) setNeeded(true);
  if (!needed && !open) return null;
  return (
    <Suspense fallback={null}>
      <CommandPalette open={open} onOpenChange={setPaletteOpen} />
    </Suspense>
  );
}
