// What the brain panel says about a handoff: its state, what comes next, and its evidence; and
// which handoffs and notes the panel lists.
import type { Handoff, Note } from '@/ipc/types';

export const HANDOFFS_SHOWN = 12;
export const DECISIONS_SHOWN = 10;

export function handoffStateText(h: Handoff): string {
  switch (h.status) {
    case 'in_review':
      return `In review by ${h.reviewer}`;
    case 'changes_requested':
      return `Changes requested by ${h.reviewer}`;
    case 'open':
      return h.review_verdict === 'approved' ? `Approved by ${h.reviewer}, open` : 'Open';
    default:
      return `Picked up by ${h.picked_up_by}`;
  }
}

export function handoffNext(h: Handoff): string {
  const receiver = h.to_agent ?? 'any agent';
  switch (h.status) {
    case 'in_review':
      return `${h.reviewer} reviews it first. ${receiver === 'any agent' ? 'Other agents' : receiver} see it once it's approved.`;
    case 'changes_requested':
      return `Back with ${h.from_agent} to fix, then hand off again.`;
    case 'picked_up':
      return h.open_question
        ? `Open question for you or ${h.picked_up_by}: ${h.open_question}`
        : `${h.picked_up_by} has it. Nothing else is waiting.`;
    default:
      return `Waiting for ${receiver} to pick it up.`;
  }
}

// "commit · test passed · worktree", each word only when the handoff carries that piece.
export function evidenceSummary(h: Handoff): string {
  const words: string[] = [];
  if (h.commit) words.push('commit');
  if (h.test) words.push(h.test.passed ? 'test passed' : 'test failed');
  if (h.worktree) words.push('worktree');
  return words.join(' · ');
}

// The newest first (the view lists them oldest first).
export function shownHandoffs(handoffs: readonly Handoff[]): Handoff[] {
  return [...handoffs].reverse().slice(0, HANDOFFS_SHOWN);
}

export function decisionsOf(notes: readonly Note[]): Note[] {
  return [...notes]
    .reverse()
    .filter((n) => n.kind !== 'note')
    .slice(0, DECISIONS_SHOWN);
}

export function noteKindWord(kind: string): string {
  return kind === 'review' ? 'Review' : kind === 'decision' ? 'Decision' : kind;
}
