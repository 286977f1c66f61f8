import type { ComponentProps } from 'react';

import { cn } from '@/lib/utils';
import { Check } from './glyphs';
import { Icon } from './icon';

// A checkbox in the theme's colours. The desktop window's web view paints its own box from the
// toolkit's theme whatever the page's colour scheme, so the kit draws the box; the native input stays
// on top of it, invisible, taking clicks and keys and carrying the name and the state. The slot is one
// line of the surrounding text high, so the box stands level with its label's first line.
export function Checkbox({ className, ...props }: Omit<ComponentProps<'input'>, 'type'>) {
  return (
    <span data-slot="checkbox" className={cn('relative flex h-[1lh] shrink-0 items-center', className)}>
      <input type="checkbox" className="peer absolute inset-0 m-0 size-full cursor-pointer opacity-0" {...props} />
      <span
        aria-hidden="true"
        className="pointer-events-none flex size-4 items-center justify-center rounded-[4px] border border-input bg-transparent text-primary-foreground transition-colors peer-checked:border-primary peer-checked:bg-primary peer-focus-visible:ring-[3px] peer-focus-visible:ring-ring/50 peer-disabled:opacity-50 dark:bg-input/30 [&>svg]:invisible peer-checked:[&>svg]:visible"
      >
        <Icon icon={Check} size={12} />
      </span>
    </span>
  );
}
