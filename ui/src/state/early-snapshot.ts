// The start-up snapshot, asked for before the rest of the page's code is evaluated: main.tsx
// imports this module first, so the native side answers while the page is still getting ready.
// Nothing can reach the page in between: the whole module graph is evaluated in one task, so the
// event listeners main.tsx registers are in place before any event or answer is handled.
import { commands } from '@/ipc/commands';

export const earlySnapshot = commands.snapshot();
performance.mark('snapshot asked');
