import type { CSSProperties } from 'react';

import { cn } from '@/lib/utils';
import { Robot } from './glyphs';
import { Icon } from './icon';

export type ProviderTone = 'claude' | 'codex' | 'other';

// Simulated providers take the marks of the providers they simulate.
export function providerTone(provider: string): ProviderTone {
  const id = provider.toLowerCase();
  if (id.includes('claude')) return 'claude';
  if (id.includes('codex') || id.includes('openai')) return 'codex';
  return 'other';
}

export const CLAUDE_COLOUR = '#D97757';

// The Claude Code burst: twelve rays around the centre.
export const claudePath =
  'M11.46 9.97L11.01 1.04L12.99 1.04L12.54 9.97L16.29 2.74L17.87 3.66L13.48 10.52L21.32 5.44L22.35 7.21L14.03 11.46L21.86 11.11L21.86 12.89L14.03 12.54L21.8 16.54L20.83 18.22L13.48 13.48L17.99 20.5L16.37 21.44L12.54 14.03L13.01 23.15L10.99 23.15L11.46 14.03L7.8 21.07L6.24 20.18L10.52 13.48L3.01 18.33L2.02 16.62L9.97 12.54L1.74 12.93L1.74 11.07L9.97 11.46L1.56 7.17L2.6 5.38L10.52 10.52L6.36 3.99L7.88 3.11Z';

// The Codex knot: six loops through the centre, interlaced by the even-odd rule.
export const codexPath = [
  [11.3, 14.6],
  [6.8, 17.2],
  [2.3, 14.6],
  [2.3, 9.4],
  [6.8, 6.8],
  [11.3, 9.4],
]
  .map(([x, y]) => `M${x} ${y}a5.2 5.2 0 1 0 10.4 0a5.2 5.2 0 1 0 -10.4 0Z`)
  .join('');

export function ProviderLogo({ provider, size = 16, className }: { provider: string; size?: number; className?: string }) {
  const tone = providerTone(provider);
  if (tone === 'other') return <Icon icon={Robot} size={size} className={className} />;
  return (
    <svg
      data-slot="provider-logo"
      data-tone={tone}
      viewBox="0 0 24 24"
      width={size}
      height={size}
      aria-hidden="true"
      className={cn('shrink-0', className)}
    >
      {tone === 'claude' ? (
        <path d={claudePath} fill={CLAUDE_COLOUR} />
      ) : (
        <path d={codexPath} fill="currentColor" fillRule="evenodd" />
      )}
    </svg>
  );
}

export function ProviderAvatar({ provider, size = 28, className }: { provider: string; size?: number; className?: string }) {
  const style: CSSProperties = { width: size, height: size, borderRadius: Math.max(3, Math.round(size * 0.2)) };
  return (
    <span
      data-slot="provider-avatar"
      data-tone={providerTone(provider)}
      className={cn('avatar inline-flex shrink-0 items-center justify-center', className)}
      style={style}
    >
      <ProviderLogo provider={provider} size={Math.round(size * 0.62)} />
    </span>
  );
}
