// Hosting: the tiles give each emulator its slot in the page.
import { workspace } from '@/state/workspace';
import { ensureOpen, fitTerminal, terminals } from './emulators';
import { focusTerminalSoon } from './focus';

export function attachToSlot(id: string, slot: HTMLElement): void {
  const entry = terminals.get(id);
  if (!entry) return;
  if (entry.el.parentElement !== slot) slot.append(entry.el);
  ensureOpen(entry);
  entry.ro?.disconnect();
  entry.ro = new ResizeObserver(() => fitTerminal(id));
  entry.ro.observe(slot);
  fitTerminal(id);
  if (workspace.focus === id) focusTerminalSoon(() => id);
}

export function detachFromSlot(id: string): void {
  const entry = terminals.get(id);
  if (!entry) return;
  entry.ro?.disconnect();
  entry.ro = null;
}
