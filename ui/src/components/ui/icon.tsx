import type { Icon as PhosphorIcon, IconProps as PhosphorProps } from '@phosphor-icons/react';

export type IconProps = Omit<PhosphorProps, 'weight'> & { icon: PhosphorIcon; label?: string };

// Every icon of the page: the light weight, hidden from assistive technology unless labelled.
export function Icon({ icon: Glyph, label, ...props }: IconProps) {
  return (
    <Glyph
      aria-hidden={label === undefined ? true : undefined}
      aria-label={label}
      role={label === undefined ? undefined : 'img'}
      {...props}
      weight="light"
    />
  );
}
