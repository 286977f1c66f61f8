// The browser preview's stand-in for the native commands, fed by `window.__VELLICOR_PREVIEW__`,
// which a hosting page may replace at any time. Changing commands work on its `snapshot` in place
// and append a record to its `log`. Answers are deep copies wherever the page could otherwise
// hold the simulator's own objects.
import type { Approval, Args, ArgValue, BrainView, Json, OutputPage, Project, SessionRecord, Snapshot, UpdateStatus, Wire } from '../ipc/types';
import { emit } from './listeners';

export type PreviewLogRecord = { [key: string]: Json };

export type PreviewData = {
  snapshot?: Partial<Snapshot>;
  output?: { [sessionId: string]: OutputPage };
  brain?: BrainView;
  update?: UpdateStatus;
  log?: PreviewLogRecord[];
};

declare global {
  interface Window {
    __VELLICOR_PREVIEW__?: PreviewData;
  }
}

function previewData(): PreviewData {
  return (globalThis as { __VELLICOR_PREVIEW__?: PreviewData }).__VELLICOR_PREVIEW__ ?? {};
}

function appendLog(data: PreviewData, record: PreviewLogRecord): void {
  if (!Array.isArray(data.log)) data.log = [];
  data.log.push(record);
}

function previewSnapshot(data: PreviewData): Partial<Snapshot> {
  if (!data.snapshot) throw new Error('Preview: no preview snapshot');
  return data.snapshot;
}

const copy = <T>(value: T): T => structuredClone(value);
const text = (value: ArgValue | undefined): string | undefined => (typeof value === 'string' ? value : undefined);
const flag = (value: ArgValue | undefined): boolean | null => (typeof value === 'boolean' ? value : null);

// Events of a command are delivered after its answer has reached the caller.
function afterwards(fn: () => void): void {
  setTimeout(fn, 0);
}

function removeSessionEvent(sessionId: string): Json {
  return { type: 'session_removed', session_id: sessionId };
}

type Handler = (args: Args, data: PreviewData) => Wire | Promise<Wire>;

const handlers: { [command: string]: Handler } = {
  snapshot: (_args, data) =>
    data.snapshot
      ? copy(data.snapshot as Json)
      : { providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] },

  output: (args, data) => {
    const id = text(args.id);
    const entry = id !== undefined && data.output && Object.hasOwn(data.output, id) ? data.output[id] : undefined;
    return entry ?? { rows: [], first: 0, total: 0 };
  },

  brain: (_args, data) => (data.brain ? copy(data.brain) : { tasks: [], notes: [], handoffs: [] }),

  ui_ready: () => Date.now(),

  delete_session: (args, data) => {
    const snap = previewSnapshot(data);
    const id = text(args.id) ?? '';
    snap.sessions = (snap.sessions ?? []).filter((s) => s.id !== id);
    appendLog(data, { deleted: id, removeWorktree: flag(args.removeWorktree) });
    afterwards(() => emit('vellicor', removeSessionEvent(id)));
    return null;
  },

  delete_project: (args, data) => {
    const snap = previewSnapshot(data);
    const id = text(args.id) ?? '';
    const sessions: SessionRecord[] = snap.sessions ?? [];
    const removed = sessions.filter((s) => s.project_id === id).map((s) => s.id);
    snap.sessions = sessions.filter((s) => s.project_id !== id);
    snap.projects = (snap.projects ?? []).filter((p) => p.id !== id);
    for (const approval of snap.approvals ?? []) {
      if (approval.state === 'pending' && removed.includes(approval.session_id)) approval.state = 'expired';
    }
    appendLog(data, { deletedProject: id, removeWorktrees: flag(args.removeWorktrees) });
    afterwards(() => {
      for (const sessionId of removed) emit('vellicor', removeSessionEvent(sessionId));
    });
    return [];
  },

  set_reviewer: (args, data) => {
    const snap = previewSnapshot(data);
    const project: Project | undefined = (snap.projects ?? []).find((p) => p.id === args.projectId);
    if (!project) throw new Error(`Preview: no project ${String(args.projectId)}`);
    project.reviewer = text(args.reviewer) ?? null;
    appendLog(data, { setReviewer: project.reviewer });
    return copy(project);
  },

  update_check: (_args, data) => (data.update ? copy(data.update) : { state: 'up_to_date', version: '0.1.0' }),

  update_install: (_args, data) => {
    appendLog(data, { updateInstall: true });
    return new Promise<Wire>((resolve) => setTimeout(() => resolve(null), 300));
  },

  open_url: (args, data) => {
    appendLog(data, { openUrl: text(args.url) ?? null });
    return null;
  },

  resolve: (args, data) => {
    const snap = previewSnapshot(data);
    const approval: Approval | undefined = (snap.approvals ?? []).find((a) => a.id === args.approvalId);
    if (!approval || approval.state !== 'pending') throw new Error('request is no longer pending');
    const decision = (args.decision ?? null) as Json;
    approval.state = decision === 'approve_once' ? 'approved' : decision === 'deny' ? 'denied' : 'answered';
    approval.resolved_at = Date.now();
    appendLog(data, { id: approval.id, decision });
    return { ...approval };
  },
};

export function previewCommand(cmd: string, args: Args = {}): Wire | Promise<Wire> {
  const handler = Object.hasOwn(handlers, cmd) ? handlers[cmd] : undefined;
  if (!handler) throw new Error(`Preview: ${cmd} needs the desktop app`);
  return handler(args, previewData());
}
