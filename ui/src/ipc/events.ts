// The payloads of the application event "vellicor", told apart by `type`, and of the two events a
// click on a desktop notification raises.
import type { Approval, OutputRow, ProfileStatus, SessionStatus } from './types';

export type OutputEvent = { type: 'output'; session_id: string; rows: OutputRow[]; total: number };
export type StatusEvent = {
  type: 'status';
  session_id: string;
  status: SessionStatus | (string & {});
  detail: string | null;
};
export type ApprovalEvent = { type: 'approval_added' | 'approval_updated' } & Approval;
// `project_id` is a project id, or "*" for any project.
export type BrainChangedEvent = { type: 'brain_changed'; project_id: string };
export type SessionRemovedEvent = { type: 'session_removed'; session_id: string };
export type ProfileEvent = { type: 'profile'; profile_id: string; status: ProfileStatus };
export type AgentNoticeEvent = {
  type: 'agent_notice';
  session_id: string;
  agent_name: string;
  project_name: string;
  kind: 'waiting' | 'finished' | (string & {});
  message: string | null;
};
// Sent by the terminal layer when a terminal's program ends; `code` is null when waiting failed.
export type TermExitEvent = { type: 'term_exit'; id: string; code: number | null };

export type VellicorEvent =
  | OutputEvent
  | StatusEvent
  | ApprovalEvent
  | BrainChangedEvent
  | SessionRemovedEvent
  | ProfileEvent
  | AgentNoticeEvent
  | TermExitEvent;

export type OpenItemEvent = { id: string };

export type EventPayloads = {
  vellicor: VellicorEvent;
  'vellicor://open-approval': OpenItemEvent;
  'vellicor://open-agent': OpenItemEvent;
};

export type EventName = keyof EventPayloads;
