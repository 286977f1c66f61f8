import { cn } from '@/lib/utils';

// The application's mark: its glyph in the background colour on a foreground square.
export function BrandMark({ size = 64, className }: { size?: number; className?: string }) {
  const glyph = Math.round(size * 0.6);
  return (
    <span
      data-slot="brand-mark"
      className={cn('inline-flex shrink-0 items-center justify-center bg-foreground text-background', className)}
      style={{ width: size, height: size, borderRadius: Math.max(4, Math.round(size * 0.24)) }}
    >
      <svg
        viewBox="0 0 16 14"
        width={glyph}
        height={glyph}
        aria-hidden="true"
        fill="none"
        stroke="currentColor"
        strokeWidth={size < 32 ? 1.5 : 1.2}
        strokeLinecap="square"
      >
        <rect x="0.75" y="0.75" width="14.5" height="12.5" />
        <path d="M10.5 0.75V5.5H6.5V13.25M13 0.75V8.5H9V13.25" />
      </svg>
    </span>
  );
}
