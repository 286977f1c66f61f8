// When a pane has settled: what acts on a pane's cells, size or selection (the problem panel's
// last lines, the tests) can wait for this instead of guessing how long a busy machine takes.
import { nextFrame } from '@/state/store';
import { workspace } from '@/state/workspace';
import { emulatorIdle, terminals, type TerminalEntry } from './emulators';
import { tilesCurrent } from './hosting';

// After the next frame has been laid out and its size observers have had their say.
const afterFrame = () => new Promise<void>((resolve) => nextFrame(() => setTimeout(resolve)));

// The emulator has the size its slot gives it, with no resize waiting to go out. A host too small
// to fit has nothing to change.
function fitted(id: string, entry: TerminalEntry): boolean {
  if (entry.t !== undefined) return false;
  if (!entry.el.isConnected || entry.el.clientWidth < 20) return true;
  const proposed = entry.fit.proposeDimensions();
  if (!proposed || !(proposed.cols > 0) || !(proposed.rows > 0)) return true;
  const { cols, rows } = entry.term;
  return proposed.cols === cols && proposed.rows === rows && entry.cols === cols && entry.rows === rows && terminals.get(id) === entry;
}

// Resolves true once the pane is open and settled: its opening or attach has answered, its tile has
// placed it where the tiling area's current size puts it, its emulator is open there with the size
// its slot shows and no resize waiting to go out, a dead pane has shown its ending, and the emulator
// has parsed every byte it was handed. Resolves false when the pane is closed first.
export async function paneSettled(id: string): Promise<boolean> {
  for (;;) {
    const entry = terminals.get(id);
    if (!entry || !workspace.panes.has(id)) return false;
    await afterFrame();
    if (terminals.get(id) !== entry) continue;
    const pane = workspace.panes.get(id);
    if (!pane) return false;
    // A placed emulator is opened in its slot once the terminal face is there.
    if (entry.opening > 0 || !entry.placed || !entry.opened || !tilesCurrent() || !fitted(id, entry)) continue;
    if (!pane.alive && pane.settled === false) continue;
    await emulatorIdle(entry);
    if (terminals.get(id) === entry && entry.opening === 0 && fitted(id, entry)) return true;
  }
}
