// Keyboard: the application's shortcuts.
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
              <kbd className="kbd">{keys}</kbd>
            </dt>
            <dd className="text-muted-foreground">{meaning}</dd>
          </div>
        ))}
      </dl>
      <CloseFooter />
    </>
  );
}
