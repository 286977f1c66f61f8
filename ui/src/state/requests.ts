// Showing a request or a handoff in the drawer, and deciding a request.
import { commands } from '@/ipc/commands';
import type { Approval, Decision } from '@/ipc/types';
import { loadBrain } from './brain';
import { pendingRequests } from './derive';
import { openTab, rememberFocus } from './drawer';
import { selectSession } from './selection';
import { notify, state, toastOnError, type FocusRequest, type Rect, type Tab } from './store';

let lastN = 0;

function rectOf(origin?: Element | null): Rect | null {
  if (!origin) return null;
  const { left, top, width, height } = origin.getBoundingClientRect();
  return { left, top, width, height };
}

function focusRequest(kind: FocusRequest['kind'], id: string, origin: Rect | null, tab: Tab): FocusRequest {
  lastN += 1;
  return { kind, id, n: lastN, origin, opened: !state.drawerOpen || state.tab !== tab };
}

export function openApproval(id: string, origin?: Element | null): void {
  const approval = state.approvals.get(id);
  if (!approval) return;
  rememberFocus();
  if (approval.session_id !== state.selected) selectSession(approval.session_id);
  state.focusRequest = focusRequest('request', id, rectOf(origin), 'inbox');
  openTab('inbox');
}

export function openNextRequest(): void {
  const first = pendingRequests()[0];
  if (first) openApproval(first.id);
  else openTab('inbox');
}

// `sessionId`: the agent whose flag asked; its project becomes the current one first, so the drawer
// shows the brain that holds the handoff.
export async function openHandoff(id: number, origin?: Element | null, sessionId?: string): Promise<void> {
  const rect = rectOf(origin);
  if (sessionId !== undefined && state.sessions.has(sessionId)) selectSession(sessionId);
  await loadBrain();
  rememberFocus();
  state.focusRequest = focusRequest('handoff', String(id), rect, 'brain');
  openTab('brain');
}

// Yields the decided request, or nothing after a failure (whose text the toast shows).
export async function resolveRequest(approval: Approval, decision: Decision): Promise<Approval | undefined> {
  const record = await toastOnError(commands.resolve(approval.id, decision));
  if (record) state.approvals = new Map(state.approvals).set(record.id, record);
  const next = pendingRequests()[0];
  if (next) state.focusRequest = focusRequest('request', next.id, null, 'inbox');
  notify();
  return record;
}
