// The small label tables the views share.
import type { ApprovalKind, ProfileStatus } from '@/ipc/types';

const requestVerbs: Record<ApprovalKind, string> = {
  command: 'run a command',
  file_change: 'change files',
  tool: 'use a tool',
  question: 'answer a question',
};

const kindNames: Record<ApprovalKind, string> = {
  command: 'Command',
  file_change: 'Change',
  tool: 'Tool call',
  question: 'Question',
};

// A request of a kind this page does not know is named by its kind word.
export function kindName(kind: string): string {
  return Object.hasOwn(kindNames, kind) ? kindNames[kind as ApprovalKind] : kind;
}

export function requestVerb(kind: string): string {
  return Object.hasOwn(requestVerbs, kind) ? requestVerbs[kind as ApprovalKind] : 'make a request';
}

export const profileLabels: Record<ProfileStatus['state'], string> = {
  signed_in: 'Signed in',
  signed_out: 'Signed out',
  unsupported: 'Isolation unverified',
  checking: 'Checking…',
  unknown: 'Not checked',
  error: 'CLI unavailable',
};

// A profile state as the dialogs and the session header show it: its label, else the raw state.
export function profileLabel(state: string): string {
  return Object.hasOwn(profileLabels, state) ? profileLabels[state as ProfileStatus['state']] : state;
}
