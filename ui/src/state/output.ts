// Each session's output rows: filled once by a fetch, then by `output` events.
import type { OutputEvent } from '@/ipc/events';
import { commands } from '@/ipc/commands';
import { OUTPUT_CAP } from '@/ipc/transport';
import type { OutputRow } from '@/ipc/types';
import { notify, state, toastOnError, type OutputBuffer, type Store } from './store';

const emptyBuffer = (): OutputBuffer => ({ first: 0, total: 0, rows: [], loaded: false, version: 0 });

// Appends the rows beyond the last kept one to the session's buffer (creating an unloaded one),
// keeping at most the newest OUTPUT_CAP rows.
export function applyOutput(store: Store, event: OutputEvent): void {
  let buffer = store.out.get(event.session_id);
  if (!buffer) {
    buffer = emptyBuffer();
    store.out.set(event.session_id, buffer);
  }
  const last = buffer.rows.length > 0 ? buffer.rows[buffer.rows.length - 1].seq : -1;
  for (const row of event.rows) {
    if (row.seq > last) buffer.rows.push(row);
  }
  if (buffer.rows.length > OUTPUT_CAP) buffer.rows.splice(0, buffer.rows.length - OUTPUT_CAP);
  buffer.total = event.total;
  buffer.version += 1;
}

// Fetches a session's rows once per page life and merges the rows that events brought meanwhile.
export async function loadOutput(id: string): Promise<void> {
  const before = state.out.get(id);
  if (before?.loaded) return;
  const page = await toastOnError(commands.output(id));
  const rows: OutputRow[] = page ? [...page.rows] : [];
  // Events append to `before` in place while the call is under way, so its rows are current here.
  for (const row of before?.rows ?? []) {
    if (rows.length === 0 || row.seq > rows[rows.length - 1].seq) rows.push(row);
  }
  const old = state.out.get(id);
  state.out.set(id, {
    first: page?.first ?? 0,
    total: page?.total ?? 0,
    rows,
    loaded: true,
    version: (old?.version ?? 0) + 1,
  });
  notify();
}
