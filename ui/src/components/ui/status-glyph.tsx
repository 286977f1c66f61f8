import type { SVGProps } from 'react';

import type { DisplayKey } from '@/state/derive';
import { cn } from '@/lib/utils';

const outline = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.6 } as const;

function drawing(key: string) {
  switch (key) {
    case 'working':
      return (
        <>
          <circle cx="8" cy="8" r="5.5" {...outline} />
          <path d="M8 2.5a5.5 5.5 0 0 1 0 11z" fill="currentColor" />
        </>
      );
    case 'starting':
      return <circle cx="8" cy="8" r="5.5" {...outline} strokeDasharray="2 2" />;
    case 'idle':
      return <circle cx="8" cy="8" r="5.5" {...outline} />;
    case 'needs-approval':
      return (
        <>
          <circle cx="8" cy="8" r="6.5" fill="var(--attention)" />
          <circle cx="8" cy="8" r="2.4" fill="var(--attention-foreground)" />
        </>
      );
    case 'needs-answer':
      return (
        <>
          <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="var(--attention)" />
          <rect x="5.6" y="5.6" width="4.8" height="4.8" rx="1" fill="var(--attention-foreground)" />
        </>
      );
    case 'failed':
      return <path d="M3.5 3.5l9 9M12.5 3.5l-9 9" {...outline} strokeWidth={2} strokeLinecap="round" />;
    case 'blocked':
      return (
        <>
          <circle cx="8" cy="8" r="5.5" {...outline} />
          <path d="M4.1 11.9l7.8-7.8" {...outline} />
        </>
      );
    case 'signin':
      return <rect x="2.5" y="2.5" width="11" height="11" rx="2" {...outline} strokeDasharray="2.2 1.8" />;
    default:
      return <rect x="3" y="3" width="10" height="10" rx="2" {...outline} />;
  }
}

function tone(key: string): string {
  if (key === 'needs-approval' || key === 'needs-answer') return 'text-attention';
  if (key === 'failed') return 'text-destructive';
  return 'text-muted-foreground';
}

export type StatusGlyphProps = Omit<SVGProps<SVGSVGElement>, 'children'> & {
  state: DisplayKey | (string & {});
  size?: number;
};

// A session's display state as a small drawing.
export function StatusGlyph({ state, size = 14, className, ...props }: StatusGlyphProps) {
  return (
    <svg
      data-slot="status-glyph"
      data-state={state}
      viewBox="0 0 16 16"
      width={size}
      height={size}
      aria-hidden="true"
      className={cn('shrink-0', tone(state), className)}
      {...props}
    >
      {drawing(state)}
    </svg>
  );
}
