import type { ComponentProps, ReactNode } from 'react';

import { cn } from '@/lib/utils';

// A checkbox or radio button in the theme's colours. The desktop window's web view paints its own
// box and disc from the toolkit's theme whatever the page's colour scheme, so the kit draws them:
// the native input stays on top, invisible, taking clicks and keys and carrying the name, the value
// and the state; `mark` is drawn under it, shown while the input is checked. The slot is one line of
// the surrounding text high, so the drawing stands level with its label's first line.
export function DrawnInput({
  type,
  slot,
  shape,
  mark,
  className,
  ...props
}: Omit<ComponentProps<'input'>, 'type'> & { type: 'checkbox' | 'radio'; slot: string; shape: string; mark: ReactNode }) {
  return (
    <span data-slot={slot} className={cn('relative flex h-[1lh] shrink-0 items-center', className)}>
      <input type={type} className="peer absolute inset-0 m-0 size-full cursor-pointer opacity-0" {...props} />
      <span
        aria-hidden="true"
        className={cn(
          'pointer-events-none flex size-4 items-center justify-center border border-input bg-transparent text-primary-foreground transition-colors peer-checked:border-primary peer-checked:bg-primary peer-focus-visible:ring-[3px] peer-focus-visible:ring-ring/50 peer-disabled:opacity-50 dark:bg-input/30 [&>*]:invisible peer-checked:[&>*]:visible',
          shape,
        )}
      >
        {mark}
      </span>
    </span>
  );
}
