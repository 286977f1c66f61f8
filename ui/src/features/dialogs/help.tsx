// Keyboard: the application's shortcuts.
import { Fragment } from 'react';

import { DialogDescription, DialogHeader, DialogTitle } from '@/components/ui/dialog';
import { CloseFooter } from './not-found';

const shortcuts: [string, string][] = [
  ['Ctrl+Shift+Enter', 'New shell terminal'],
  ['Ctrl+Shift+N', 'New agent (opens its terminal)'],
  ['Ctrl+Shift+W', 'Close the focused terminal'],
  ['Ctrl+Alt+←↑→↓', 'Move focus between terminals'],
  ['Ctrl+Alt+Shift+←↑→↓', 'Swap the focused terminal with its neighbour'],
  ['Ctrl+Shift+F', 'Fill the workspace with the focused terminal'],
  ['Ctrl+1…9', 'Focus terminal 1 to 9'],
  ['Ctrl+Shift+K', 'Jump to an agent or run a command'],
  ['Ctrl+Shift+I', 'Show or hide the inbox'],
  ['Ctrl+Shift+B', 'Show the project brain'],
  ['Ctrl+C / Ctrl+V', 'Copy the selection / paste (right-click does both too)'],
  ['Esc', 'Close the panel or menu'],
];

const arrows = /^[←↑→↓]+$/;

// A shortcut as key caps: each key of a combination in a cap of its own with a "+" between them, the
// arrow keys side by side in caps of their own, and alternatives (" / ") one after the other.
function Keys({ keys }: { keys: string }) {
  return (
    <span className="inline-flex flex-wrap items-center gap-1 text-muted-foreground">
      {keys.split(' / ').map((combination, i) => (
        <Fragment key={i}>
          {i > 0 && ' / '}
          {combination.split('+').map((key, j) => (
            <Fragment key={j}>
              {j > 0 && '+'}
              {(arrows.test(key) ? [...key] : [key]).map((cap, k) => (
                <kbd key={k} className="kbd">
                  {cap}
                </kbd>
              ))}
            </Fragment>
          ))}
        </Fragment>
      ))}
    </span>
  );
}

export function KeyboardHelp() {
  return (
    <>
      <DialogHeader>
        <DialogTitle>Keyboard</DialogTitle>
        <DialogDescription>
          Plain Ctrl keys go to the terminal. App shortcuts use Ctrl+Shift or Ctrl+Alt. No shortcut approves a request.
        </DialogDescription>
      </DialogHeader>
      <dl className="grid grid-cols-[auto_1fr] items-center gap-x-4 gap-y-2 text-[12.5px]">
        {shortcuts.map(([keys, meaning]) => (
          <div key={keys} className="contents">
            <dt>
              <Keys keys={keys} />
            </dt>
            <dd className="text-muted-foreground">{meaning}</dd>
          </div>
        ))}
      </dl>
      <CloseFooter />
    </>
  );
}
