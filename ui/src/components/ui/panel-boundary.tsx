// Keeps a render failure inside one panel: the panel shows what went wrong and a way to draw it
// again, and the rest of the page goes on working.
import { Component, type ReactNode } from 'react';

import { Button } from '@/components/ui/button';
import { cn } from '@/lib/utils';

type Props = {
  // Names the panel in the attribute `data-panel-failure`.
  name: string;
  // What the failure calls the panel: "The sidebar", "This terminal", ...
  label: string;
  // Classes of the failure's box, so it keeps the panel's place in the page.
  className?: string;
  children: ReactNode;
};

type State = { error: unknown };

export class PanelBoundary extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? new Error('unknown failure') };
  }

  render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const text = error instanceof Error ? error.message : String(error);
    return (
      <div role="alert" data-panel-failure={this.props.name} className={cn('flex flex-col items-start gap-2 p-4 text-[13px]', this.props.className)}>
        <p className="font-semibold">{this.props.label} could not be shown.</p>
        <p className="font-mono text-[12px] break-all text-muted-foreground">{text}</p>
        <Button variant="outline" size="xs" onClick={() => this.setState({ error: null })}>
          Try again
        </Button>
      </div>
    );
  }
}
