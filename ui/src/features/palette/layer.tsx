// The command palette's opener and its place in the page. Its code is loaded on demand (see
// `lazyPart`); it is mounted when it first opens and stays mounted from then on.
import { Suspense, useEffect, useState } from 'react';

import { lazyPart } from '@/lib/lazy-part';

export const CommandPalette = lazyPart(() => import('./palette').then((palette) => palette.CommandPalette));

let setPaletteOpen: ((open: boolean) => void) | null = null;

// Opens the palette; nothing happens while none is mounted.
export function openPalette(): void {
  setPaletteOpen?.(true);
}

export function PaletteLayer() {
  const [open, setOpen] = useState(false);
  const [needed, setNeeded] = useState(false);
  useEffect(() => {
    setPaletteOpen = setOpen;
    return () => {
      if (setPaletteOpen === setOpen) setPaletteOpen = null;
    };
  }, []);
  if (!needed && open) setNeeded(true);
  if (!needed && !open) return null;
  return (
    <Suspense fallback={null}>
      <CommandPalette open={open} onOpenChange={setOpen} />
    </Suspense>
  );
}
