import * as SelectPrimitive from '@radix-ui/react-select';

import { cn } from '@/lib/utils';
import { CaretDown, Check } from './glyphs';
import { Icon } from './icon';

export type SelectOption = { value: string; text: string };

// A list drawn like the text field, opening in the kit's own popover in the page's theme. Keys as a
// select's: arrows, Enter or Space open it and move through it, typing jumps to an option, Enter
// chooses, Escape closes. Inside a form a hidden native list carries the value, the name and
// `required`; the label's `htmlFor` names its `id`. The `placeholder` shows while nothing is chosen,
// and in the opened list when it has no option.
export function Select({
  id,
  name,
  required,
  disabled,
  value,
  onValueChange,
  options,
  placeholder,
  className,
}: {
  id?: string;
  name?: string;
  required?: boolean;
  disabled?: boolean;
  value: string;
  onValueChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder?: string;
  className?: string;
}) {
  return (
    <SelectPrimitive.Root name={name} required={required} disabled={disabled} value={value} onValueChange={onValueChange}>
      <SelectPrimitive.Trigger
        id={id}
        data-slot="select"
        className={cn(
          'flex h-9 w-full min-w-0 items-center justify-between gap-2 rounded-md border border-input bg-transparent pr-3 pl-3 text-left text-base outline-none transition-[color,box-shadow] disabled:pointer-events-none disabled:opacity-50 data-[placeholder]:text-muted-foreground sm:text-sm dark:bg-input/30',
          'focus-visible:ring-[3px] focus-visible:ring-ring/50',
          'aria-invalid:border-destructive aria-invalid:ring-destructive/20',
          className,
        )}
      >
        <span className="min-w-0 truncate">
          <SelectPrimitive.Value placeholder={placeholder} />
        </span>
        <SelectPrimitive.Icon className="flex shrink-0 text-muted-foreground">
          <Icon icon={CaretDown} size={14} />
        </SelectPrimitive.Icon>
      </SelectPrimitive.Trigger>
      <SelectPrimitive.Portal>
        <SelectPrimitive.Content
          data-slot="select-content"
          position="popper"
          sideOffset={4}
          className="z-50 max-h-(--radix-select-content-available-height) min-w-(--radix-select-trigger-width) overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-[var(--shadow-float)]"
        >
          <SelectPrimitive.Viewport className="p-1">
            {options.length === 0 && placeholder && (
              <div data-slot="select-empty" className="px-2 py-1.5 text-sm text-muted-foreground select-none">
                {placeholder}
              </div>
            )}
            {options.map((option) => (
              <SelectPrimitive.Item
                key={option.value}
                value={option.value}
                data-slot="select-item"
                className="relative flex cursor-pointer items-center rounded-sm py-1.5 pr-8 pl-2 text-sm outline-none select-none data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-accent/70 data-[highlighted]:text-accent-foreground dark:data-[highlighted]:bg-foreground/10"
              >
                <SelectPrimitive.ItemText>{option.text}</SelectPrimitive.ItemText>
                <span className="pointer-events-none absolute right-2 flex size-3.5 items-center justify-center">
                  <SelectPrimitive.ItemIndicator>
                    <Icon icon={Check} className="size-4" />
                  </SelectPrimitive.ItemIndicator>
                </span>
              </SelectPrimitive.Item>
            ))}
          </SelectPrimitive.Viewport>
        </SelectPrimitive.Content>
      </SelectPrimitive.Portal>
    </SelectPrimitive.Root>
  );
}
