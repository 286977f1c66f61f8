// The page's only way to the native side: `invoke` calls a command, `listen` subscribes to an
// application event. In the desktop window the host injects its API object before this script runs;
// in an ordinary browser there is none and the page runs as a browser preview, answering commands
// from a small simulator fed by `window.__VELLICOR_PREVIEW__`.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type Args = Record<string, unknown>;

export interface NativeChannel {
  readonly id: number;
  onmessage: (message: ArrayBuffer) => void;
  toJSON(): string;
}

export interface NativeApi {
  core: {
    invoke(cmd: string, args?: unknown): Promise<unknown>;
    Channel: new () => NativeChannel;
  };
  event: {
    listen(event: string, handler: (event: { event: string; payload: unknown }) => void): Promise<() => void>;
  };
}

type Loose = Record<string, any>;

declare global {
  interface Window {
    __VELLICOR_NATIVE__?: NativeApi;
    __VELLICOR_PREVIEW__?: Loose;
  }
}

const scope = globalThis as unknown as Window;

export function nativeApi(): NativeApi | undefined {
  return scope.__VELLICOR_NATIVE__;
}

// Fixed once, when the script loads.
export const previewMode: boolean = nativeApi() === undefined;

// The `count` of every output request and the number of rows a session keeps in the page.
export const OUTPUT_CAP = 5000;

type Handler = (payload: any) => void;
const previewListeners: Array<[string, Handler]> = [];

export function invoke<T = any>(cmd: string, args: Args = {}): Promise<T> {
  const api = nativeApi();
  if (!previewMode && api) return api.core.invoke(cmd, args) as Promise<T>;
  return new Promise<T>((resolve) => resolve(previewCommand(cmd, args) as T));
}

export function listen(event: string, handler: Handler): void {
  const api = nativeApi();
  if (!previewMode && api) {
    void api.event.listen(event, (e) => handler(e.payload));
    return;
  }
  previewListeners.push([event, handler]);
}

// Delivers a payload to the page's own listeners in the browser preview; nothing in the desktop app.
export function emit(event: string, payload: unknown): void {
  for (const [name, handler] of previewListeners) {
    if (name === event) handler(payload);
  }
}

function previewData(): Loose {
  return scope.__VELLICOR_PREVIEW__ ?? {};
}

function appendLog(data: Loose, record: Loose): void {
  if (!Array.isArray(data.log)) data.log = [];
  data.log.push(record);
}

function previewSnapshot(data: Loose): Loose {
  if (!data.snapshot) throw new Error('Preview: no preview snapshot');
  return data.snapshot;
}

const copy = <T>(value: T): T => structuredClone(value);

function later(fn: () => void): void {
  setTimeout(fn, 0);
}

export function previewCommand(cmd: string, args: Args = {}): unknown {
  const data = previewData();
  switch (cmd) {
    case 'snapshot':
      if (data.snapshot) return copy(data.snapshot);
      return { providers: [], missing_providers: [], profiles: [], projects: [], sessions: [], approvals: [] };
    case 'output': {
      const entry = data.output?.[args.id as string];
      return entry ?? { rows: [], first: 0, total: 0 };
    }
    case 'brain':
      if (data.brain) return copy(data.brain);
      return { tasks: [], notes: [], handoffs: [] };
    case 'ui_ready':
      return Date.now();
    case 'delete_session': {
      const snap = previewSnapshot(data);
      const id = args.id as string;
      snap.sessions = (snap.sessions ?? []).filter((s: Loose) => s.id !== id);
      appendLog(data, { deleted: id, removeWorktree: args.removeWorktree });
      later(() => emit('vellicor', { type: 'session_removed', session_id: id }));
      return null;
    }
    case 'delete_project': {
      const snap = previewSnapshot(data);
      const id = args.id as string;
      const sessions: Loose[] = snap.sessions ?? [];
      const removed = sessions.filter((s) => s.project_id === id).map((s) => s.id as string);
      snap.sessions = sessions.filter((s) => s.project_id !== id);
      snap.projects = (snap.projects ?? []).filter((p: Loose) => p.id !== id);
      for (const approval of snap.approvals ?? []) {
        if (removed.includes(approval.session_id) && approval.state === 'pending') approval.state = 'expired';
      }
      appendLog(data, { deletedProject: id, removeWorktrees: args.removeWorktrees });
      later(() => {
        for (const sessionId of removed) emit('vellicor', { type: 'session_removed', session_id: sessionId });
      });
      return [];
    }
    case 'set_reviewer': {
      const snap = previewSnapshot(data);
      const project = (snap.projects ?? []).find((p: Loose) => p.id === args.projectId);
      if (!project) throw new Error(`Preview: no project ${String(args.projectId)}`);
      project.reviewer = args.reviewer ?? null;
      appendLog(data, { setReviewer: project.reviewer });
      return copy(project);
    }
    case 'update_check':
      if (data.update) return copy(data.update);
      return { state: 'up_to_date', version: '0.1.0' };
    case 'update_install':
      appendLog(data, { updateInstall: true });
      return new Promise((resolve) => setTimeout(() => resolve(null), 300));
    case 'open_url':
      appendLog(data, { openUrl: args.url });
      return null;
    case 'resolve': {
      const snap = previewSnapshot(data);
      const approval = (snap.approvals ?? []).find((a: Loose) => a.id === args.approvalId);
      if (!approval || approval.state !== 'pending') throw new Error('request is no longer pending');
      const decision = args.decision;
      approval.state = decision === 'approve_once' ? 'approved' : decision === 'deny' ? 'denied' : 'answered';
      approval.resolved_at = Date.now();
      appendLog(data, { id: approval.id, decision });
      return { ...approval };
    }
    default:
      throw new Error(`Preview: ${cmd} needs the desktop app`);
  }
}
