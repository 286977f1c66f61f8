// What the inbox works out from the store: its three lists, the lede, the history texts, and the
// rules for long actions and times.

import { Check, Clock, Plugs, Prohibit, type Glyph } from '@/components/ui/glyphs';
import type { Approval } from '@/ipc/types';
import { isLive, pendingRequests } from '@/state/derive';
import { state, type Store } from '@/state/store';

export const DECIDED_SHOWN = 30;
const LONG_LINES = 8;
const LONG_CHARS = 480;

export type InboxLists = { waiting: Approval[]; disconnected: Approval[]; decided: Approval[] };

const decidedAt = (a: Approval) => a.resolved_at ?? a.created_at;

export function inboxLists(store: Store = state): InboxLists {
  const disconnected: Approval[] = [];
  const decided: Approval[] = [];
  for (const a of store.approvals.values()) {
    if (a.state !== 'pending') {
      decided.push(a);
      continue;
    }
    const session = store.sessions.get(a.session_id);
    if (session && !isLive(session)) disconnected.push(a);
  }
  // A stable sort: equal times keep the store's order.
  decided.sort((a, b) => decidedAt(b) - decidedAt(a));
  return { waiting: pendingRequests(undefined, store), disconnected, decided: decided.slice(0, DECIDED_SHOWN) };
}

// "2 requests are waiting for your decision."; only questions waiting ask for "your answer".
export function ledeText(waiting: readonly Approval[]): string {
  const n = waiting.length;
  const what = waiting.some((a) => a.kind !== 'question') ? 'your decision' : 'your answer';
  return `${n} ${n === 1 ? 'request is' : 'requests are'} waiting for ${what}.`;
}

export type HistoryLook = { icon: Glyph; success: boolean; text: string };

const looks: Record<string, HistoryLook> = {
  approved: { icon: Check, success: true, text: 'Approved once' },
  denied: { icon: Prohibit, success: false, text: 'Denied' },
  answered: { icon: Check, success: true, text: 'Answered' },
  expired: { icon: Clock, success: false, text: 'Expired. The agent stopped waiting, nothing was sent' },
  withdrawn: { icon: Clock, success: false, text: 'Withdrawn by the agent' },
  pending: {
    icon: Plugs,
    success: false,
    text: "Disconnected. The agent's session isn't running, so this can't be answered",
  },
};

// A pending request reaches the history only when its session is not running.
export function historyLook(approvalState: string): HistoryLook {
  return Object.hasOwn(looks, approvalState) ? looks[approvalState] : { icon: Clock, success: false, text: approvalState };
}

// The text up to its first ".".
export function shortLabel(text: string): string {
  const dot = text.indexOf('.');
  return dot < 0 ? text : text.slice(0, dot);
}

export function isLongAction(action: string): boolean {
  return action.split('\n').length > LONG_LINES || [...action].length > LONG_CHARS;
}

export function firstLine(text: string): string {
  return text.split('\n')[0].replace(/\r$/, '');
}

// Hour and minute, two digits each, in the user's locale.
export function clockTime(ms: number): string {
  return new Date(ms).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
}
