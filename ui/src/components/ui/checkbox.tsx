import type { ComponentProps } from 'react';

import { DrawnInput } from './drawn-input';
import { Check } from './glyphs';
import { Icon } from './icon';

// A checkbox in the theme's colours: a rounded box with a check mark when ticked.
export function Checkbox(props: Omit<ComponentProps<'input'>, 'type'>) {
  return <DrawnInput type="checkbox" slot="checkbox" shape="rounded-[4px]" mark={<Icon icon={Check} size={12} />} {...props} />;
}
