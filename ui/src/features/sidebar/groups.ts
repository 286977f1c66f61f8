// The sidebar's own state and the texts it works out from the store: collapsed project groups,
// the agents' waiting handoffs, the profile summary and the attention line.
import type { Handoff, Profile, SessionRecord } from '@/ipc/types';
import { readKey, writeKey } from '@/state/storage';
import { state, type Store } from '@/state/store';

// The collapsed groups as stored; anything but a JSON array of texts reads as none.
export function loadClosedGroups(): Set<string> {
  const stored = readKey('brenmoor.closedGroups');
  return new Set(stored === null ? [] : (JSON.parse(stored) as string[]));
}

export function toggleGroup(closed: Set<string>, projectId: string): Set<string> {
  const next = new Set(closed);
  if (!next.delete(projectId)) next.add(projectId);
  writeKey('brenmoor.closedGroups', JSON.stringify([...next]));
  return next;
}

const needsAttention = (p: Profile) =>
  p.status.state === 'signed_out' || p.status.state === 'unsupported' || p.status.state === 'error';

export function profilesNeedingAttention(store: Store = state): number {
  return store.profiles.filter(needsAttention).length;
}

// The hidden summary inside the application menu button.
export function profileSummary(profiles: number, attention: number): string {
  if (profiles === 0) return 'No sign-in profiles';
  let text = `${profiles} profile${profiles > 1 ? 's' : ''}`;
  if (attention > 0) text += `, ${attention} need${attention === 1 ? 's' : ''} attention`;
  return text;
}

// The footer button's text.
export function attentionText(attention: number): string {
  return `${attention} sign-in${attention === 1 ? ' needs' : 's need'} attention`;
}

// Handoffs that wait for this agent: reviews it owes, changes asked of it, then work handed to it,
// each group in the brain view's order. Nothing while the project's brain is not loaded.
export function agentHandoffs(session: SessionRecord, store: Store = state): Handoff[] {
  const handoffs = store.brain.get(session.project_id)?.handoffs ?? [];
  const name = session.name;
  return [
    ...handoffs.filter((h) => h.status === 'in_review' && h.reviewer === name),
    ...handoffs.filter((h) => h.status === 'changes_requested' && h.from_agent === name),
    ...handoffs.filter((h) => h.status === 'open' && h.to_agent === name),
  ];
}

export type HandoffFlag = { text: string; label: string };

export function handoffFlag(handoff: Handoff, name: string): HandoffFlag {
  if (handoff.status === 'in_review')
    return { text: 'Review', label: `Handoff from ${handoff.from_agent} waiting for ${name}'s review` };
  if (handoff.status === 'changes_requested')
    return { text: 'Changes', label: `${handoff.reviewer ?? ''} asked ${name} for changes` };
  return { text: 'Handoff', label: `Handoff from ${handoff.from_agent} waiting for ${name}` };
}

export const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name);

// The row tooltip: the first nine rows of open groups name their Ctrl+digit.
export function rowHint(name: string, n: number): string {
  return n <= 9 ? `${name} · Ctrl+${n}` : name;
}
