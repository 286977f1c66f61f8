// A tooltip never lies over a control of its trigger's row, nor over a control the pointer is on
// its way to:
// - it opens beyond the row: the trigger's parent holds the row (a row's "More" button, its flags),
//   and the tooltip keeps as far from the trigger as the row reaches past it on the side it opens
//   on (one flipped to the other side for want of room keeps that distance);
// - it closes as soon as the pointer leaves its trigger (the pointer never rests on it), so it is
//   gone before the pointer reaches whatever lies under it;
// - it takes no pointer events, nor does the box that places it (index.css), so a press where one
//   lies (one opened by the keyboard's focus, far from the pointer) reaches what is under it.
import * as TooltipPrimitive from '@radix-ui/react-tooltip';
import { createContext, useCallback, useContext, useLayoutEffect, useRef, useState, type ComponentProps, type RefObject } from 'react';

import { cn } from '@/lib/utils';

type Side = NonNullable<ComponentProps<typeof TooltipPrimitive.Content>['side']>;

type Box = Pick<DOMRect, 'top' | 'right' | 'bottom' | 'left'>;

// How far the row of a trigger (its parent's box) reaches past the trigger on `side`.
export function rowClearance(trigger: Box, row: Box, side: Side): number {
  const past = { top: trigger.top - row.top, right: row.right - trigger.right, bottom: row.bottom - trigger.bottom, left: trigger.left - row.left };
  return Math.max(0, past[side]);
}

// The trigger of the tooltip around, for its content to measure.
const TriggerOf = createContext<RefObject<HTMLElement | null> | null>(null);

export function TooltipProvider({ delayDuration = 0, disableHoverableContent = true, ...props }: ComponentProps<typeof TooltipPrimitive.Provider>) {
  return (
    <TooltipPrimitive.Provider data-slot="tooltip-provider" delayDuration={delayDuration} disableHoverableContent={disableHoverableContent} {...props} />
  );
}

export function Tooltip(props: ComponentProps<typeof TooltipPrimitive.Root>) {
  const trigger = useRef<HTMLElement | null>(null);
  return (
    <TriggerOf value={trigger}>
      <TooltipPrimitive.Root data-slot="tooltip" {...props} />
    </TriggerOf>
  );
}

export function TooltipTrigger({ ref, ...props }: ComponentProps<typeof TooltipPrimitive.Trigger>) {
  const trigger = useContext(TriggerOf);
  const refs = useCallback(
    (el: HTMLButtonElement | null) => {
      if (trigger) trigger.current = el;
      if (typeof ref === 'function') ref(el);
      else if (ref) ref.current = el;
    },
    [trigger, ref],
  );
  return <TooltipPrimitive.Trigger data-slot="tooltip-trigger" ref={refs} {...props} />;
}

export function TooltipContent({ className, side = 'top', sideOffset = 0, children, ...props }: ComponentProps<typeof TooltipPrimitive.Content>) {
  const trigger = useContext(TriggerOf);
  const [clearance, setClearance] = useState(0);
  // Measured as it opens, before it is drawn: a row's layout changes under the pointer (a row makes
  // room for its "More" button).
  useLayoutEffect(() => {
    const el = trigger?.current;
    const row = el?.parentElement;
    if (el && row) setClearance(rowClearance(el.getBoundingClientRect(), row.getBoundingClientRect(), side));
  }, [trigger, side]);
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        data-slot="tooltip-content"
        side={side}
        sideOffset={clearance + sideOffset}
        className={cn(
          'pointer-events-none z-50 w-fit max-w-xs rounded-md bg-foreground px-3 py-1.5 text-xs text-balance text-background',
          className,
        )}
        {...props}
      >
        {children}
        <TooltipPrimitive.Arrow className="z-50 size-2.5 translate-y-[calc(-50%_-_2px)] rotate-45 rounded-[2px] bg-foreground fill-foreground" />
      </TooltipPrimitive.Content>
    </TooltipPrimitive.Portal>
  );
}
