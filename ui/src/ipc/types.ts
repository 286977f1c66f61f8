// The records the page receives from the native side, as the commands and events write them.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// An output channel the page makes and hands to a terminal command; the native side sends the
// terminal's bytes on it.
export interface NativeChannel {
  readonly id: number;
  // May return a promise: the host sends nothing more until it settles (how a reader that cannot
  // keep up holds the output back).
  onmessage: (message: ArrayBuffer) => void | Promise<void>;
  // Bytes meant for this channel were dropped because its reader fell too far behind.
  onoverflow?: () => void;
  toJSON(): string;
}

// A command's arguments, and what it answers: JSON, or raw bytes (`term_attach`).
export type ArgValue = Json | NativeChannel;
export type Args = { readonly [key: string]: ArgValue };
export type Wire = Json | ArrayBuffer;

export type SessionStatus =
  | 'stopped'
  | 'starting'
  | 'running'
  | 'idle'
  | 'sign_in_required'
  | 'unsupported'
  | 'exited'
  | 'failed';

export type ApprovalKind = 'command' | 'file_change' | 'tool' | 'question';
export type ApprovalState = 'pending' | 'approved' | 'denied' | 'answered' | 'expired' | 'withdrawn';
export type OutputKind = 'agent' | 'user' | 'tool' | 'system' | 'error';

export type ProviderEntry = { id: string; name: string; fake: boolean };

export type ProfileStatus =
  | { state: 'unknown' }
  | { state: 'checking' }
  | { state: 'signed_out' }
  | { state: 'signed_in'; method: string; account: string | null }
  | { state: 'unsupported'; reason: string }
  | { state: 'error'; message: string };

export type LoginProfile = { id: string; provider: string; label: string; dir: string };
export type Profile = LoginProfile & { status: ProfileStatus };

export type Project = {
  id: string;
  name: string;
  repo_path: string;
  reviewer: string | null;
  created_at: number;
};

export type SessionSpec = {
  id: string;
  name: string;
  provider: string;
  project_id: string;
  profile_id: string;
  branch: string;
  use_worktree: boolean;
  initial_prompt: string | null;
};

export type SessionRecord = SessionSpec & {
  // Also any other status text a newer native side may send; `view` shows those as they are.
  status: SessionStatus | (string & {});
  detail: string | null;
  cwd: string | null;
  pid: number | null;
  fake: boolean;
  // The snapshot's only: a worktree agent's worktree folder once a start has made it, else null.
  worktree?: string | null;
};

export type Approval = {
  id: string;
  session_id: string;
  agent_name: string;
  provider: string;
  project_id: string;
  project_name: string;
  profile_label: string;
  kind: ApprovalKind;
  title: string;
  action: string;
  cwd: string | null;
  reason: string | null;
  provider_ref: string;
  state: ApprovalState;
  created_at: number;
  resolved_at: number | null;
};

export type Snapshot = {
  providers: ProviderEntry[];
  missing_providers: string[];
  profiles: Profile[];
  projects: Project[];
  sessions: SessionRecord[];
  approvals: Approval[];
};

export type OutputRow = { seq: number; ts: number; kind: OutputKind; text: string };
export type OutputPage = { rows: OutputRow[]; first: number; total: number };

export type Task = {
  id: number;
  project_id: string;
  title: string;
  detail: string;
  status: 'open' | 'claimed' | 'done';
  claimed_by: string | null;
  claimed_session: string | null;
  created_by: string;
  updated_at: number;
};

export type Note = {
  id: number;
  project_id: string;
  author: string;
  author_session: string;
  body: string;
  kind: string;
  task_id: number | null;
  created_at: number;
};

export type TestResult = { command: string; passed: boolean; summary: string };

export type Handoff = {
  id: number;
  project_id: string;
  task_id: number | null;
  from_agent: string;
  from_session: string;
  to_agent: string | null;
  summary: string;
  status: string;
  branch: string | null;
  commit: string | null;
  worktree: string | null;
  open_question: string | null;
  picked_up_by: string | null;
  reviewer: string | null;
  review_verdict: string | null;
  review_notes: string | null;
  test: TestResult | null;
  created_at: number;
};

export type BrainView = { project: Project; tasks: Task[]; notes: Note[]; handoffs: Handoff[] };

export type TerminalInfo = { id: string; pid: number; program: string };

export type UpdateStatus =
  | { state: 'available'; version: string; current: string; notes: string | null }
  | { state: 'up_to_date'; version: string }
  // Any other state: the updater is not set up in this build (the native side says "not_set_up").
  | { state: 'not_set_up' };

// The three forms `resolve` accepts.
export type Decision = 'approve_once' | 'deny' | { answer: string };
