import type { ComponentProps } from 'react';

import type { Glyph } from './glyphs';

export type IconProps = Omit<ComponentProps<'svg'>, 'children'> & {
  icon: Glyph;
  size?: number | string;
  label?: string;
};

// Every icon of the page, hidden from assistive technology unless labelled.
export function Icon({ icon, label, size = '1em', ...props }: IconProps) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      width={size}
      height={size}
      fill="currentColor"
      viewBox="0 0 256 256"
      aria-hidden={label === undefined ? true : undefined}
      aria-label={label}
      role={label === undefined ? undefined : 'img'}
      {...props}
    >
      <path d={icon.path} />
    </svg>
  );
}
