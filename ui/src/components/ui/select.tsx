import type { ComponentProps } from 'react';

import { cn } from '@/lib/utils';
import { CaretDown } from './glyphs';
import { Icon } from './icon';

// A native list drawn like the text field: the toolkit's own look is taken off and the kit's chevron
// stands at its end. The list itself stays native, with the web view's required check, keys and
// pop-up.
export function Select({ className, children, ...props }: ComponentProps<'select'>) {
  return (
    <span data-slot="select-frame" className="relative flex min-w-0 items-center">
      <select
        data-slot="select"
        className={cn(
          'h-9 w-full min-w-0 appearance-none rounded-md border border-input bg-transparent pr-8 pl-3 text-base outline-none transition-[color,box-shadow] disabled:pointer-events-none disabled:opacity-50 sm:text-sm dark:bg-input/30',
          'focus-visible:ring-[3px] focus-visible:ring-ring/50',
          '[&>option]:bg-popover [&>option]:text-popover-foreground',
          className,
        )}
        {...props}
      >
        {children}
      </select>
      <Icon icon={CaretDown} size={14} className="pointer-events-none absolute right-3 text-muted-foreground" />
    </span>
  );
}
