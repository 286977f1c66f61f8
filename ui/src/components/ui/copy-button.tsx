import { useEffect, useRef, useState, type MouseEvent } from 'react';

import { Button, type ButtonProps } from './button';
import { Check, Copy } from './glyphs';
import { Icon } from './icon';

const COPIED_MS = 1500;

export type CopyButtonProps = Omit<ButtonProps, 'onClick' | 'children'> & {
  text: string;
  label?: string;
  withText?: boolean;
};

// Copies `text`; a check mark (and "Copied") shows for a moment after a successful write.
export function CopyButton({ text, label = 'Copy', withText = false, ...props }: CopyButtonProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copy = async (event: MouseEvent) => {
    event.stopPropagation();
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <Button
      data-slot="copy-button"
      variant="ghost"
      size={withText ? 'xs' : 'icon-xs'}
      aria-label={label}
      data-copied={copied ? '' : undefined}
      {...props}
      onClick={copy}
    >
      <Icon icon={copied ? Check : Copy} />
      {withText && (copied ? 'Copied' : label)}
    </Button>
  );
}
