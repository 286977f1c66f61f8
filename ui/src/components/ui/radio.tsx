import type { ComponentProps } from 'react';

import { DrawnInput } from './drawn-input';

// A radio button in the theme's colours: a disc with a dot in its middle when chosen. The group's
// arrow keys are the native input's own.
export function Radio(props: Omit<ComponentProps<'input'>, 'type'>) {
  return <DrawnInput type="radio" slot="radio" shape="rounded-full" mark={<span className="size-1.5 rounded-full bg-primary-foreground" />} {...props} />;
}
