// Every command the page calls, with its argument and result types, and one function per
// command that builds the argument object with its keys in the order the page sends them.
import { invoke, OUTPUT_CAP, type NativeChannel } from './transport';
import type {
  Approval,
  BrainView,
  Decision,
  LoginProfile,
  OutputPage,
  ProfileStatus,
  Project,
  SessionRecord,
  SessionSpec,
  Snapshot,
  Task,
  TerminalInfo,
  UpdateStatus,
} from './types';

type None = { [key: string]: never };
// The system's clipboard, or its primary selection (the text selected last).
export type ClipboardSelection = 'clipboard' | 'primary';
type Sized = { cols: number; rows: number };

export type Commands = {
  snapshot: { args: None; result: Snapshot };
  output: { args: { id: string; from: number; count: number }; result: OutputPage };
  brain: { args: { projectId: string }; result: BrainView };
  resolve: { args: { approvalId: string; decision: Decision }; result: Approval };
  ui_ready: { args: None; result: number };
  term_open_agent: { args: { id: string } & Sized & { onData: NativeChannel }; result: SessionRecord };
  term_open_shell: { args: { id: string; projectId: string | null } & Sized & { onData: NativeChannel }; result: TerminalInfo };
  term_open_sign_in: { args: { profileId: string } & Sized & { onData: NativeChannel }; result: TerminalInfo };
  term_write: { args: { id: string; data: string }; result: null };
  term_resize: { args: { id: string } & Sized; result: null };
  term_close: { args: { id: string }; result: null };
  term_list: { args: None; result: TerminalInfo[] };
  term_attach: { args: { id: string; onData: NativeChannel }; result: ArrayBuffer };
  open_url: { args: { url: string }; result: null };
  clipboard_read_text: { args: { selection: ClipboardSelection }; result: string | null };
  clipboard_write_text: { args: { selection: ClipboardSelection; text: string }; result: null };
  create_project: { args: { name: string; parent: string }; result: Project };
  add_project: { args: { name: string; path: string }; result: Project };
  create_session: { args: { spec: SessionSpec }; result: SessionRecord };
  add_profile: { args: { provider: string; label: string }; result: LoginProfile };
  check_profile: { args: { id: string }; result: ProfileStatus };
  sign_out: { args: { id: string }; result: ProfileStatus };
  delete_session: { args: { id: string; removeWorktree: boolean }; result: string | null };
  delete_project: { args: { id: string; removeWorktrees: boolean }; result: string[] };
  set_reviewer: { args: { projectId: string; reviewer: string | null }; result: Project };
  add_task: { args: { projectId: string; title: string; detail: string }; result: Task };
  update_check: { args: None; result: UpdateStatus };
  update_install: { args: None; result: null };
};

export type CommandName = keyof Commands;

export function call<K extends CommandName>(cmd: K, args: Commands[K]['args']): Promise<Commands[K]['result']> {
  return invoke(cmd, args) as Promise<Commands[K]['result']>;
}

// The new-agent form's fields; `id` and `initial_prompt` are always sent empty.
export type NewSession = Omit<SessionSpec, 'id' | 'initial_prompt'>;

export const commands = {
  snapshot: () => call('snapshot', {}),
  output: (id: string) => call('output', { id, from: 0, count: OUTPUT_CAP }),
  brain: (projectId: string) => call('brain', { projectId }),
  resolve: (approvalId: string, decision: Decision) => call('resolve', { approvalId, decision }),
  uiReady: () => call('ui_ready', {}),
  termOpenAgent: (id: string, cols: number, rows: number, onData: NativeChannel) =>
    call('term_open_agent', { id, cols, rows, onData }),
  termOpenShell: (id: string, projectId: string | null, cols: number, rows: number, onData: NativeChannel) =>
    call('term_open_shell', { id, projectId, cols, rows, onData }),
  termOpenSignIn: (profileId: string, cols: number, rows: number, onData: NativeChannel) =>
    call('term_open_sign_in', { profileId, cols, rows, onData }),
  termWrite: (id: string, data: string) => call('term_write', { id, data }),
  termResize: (id: string, cols: number, rows: number) => call('term_resize', { id, cols, rows }),
  termClose: (id: string) => call('term_close', { id }),
  termList: () => call('term_list', {}),
  termAttach: (id: string, onData: NativeChannel) => call('term_attach', { id, onData }),
  openUrl: (url: string) => call('open_url', { url }),
  clipboardReadText: (selection: ClipboardSelection) => call('clipboard_read_text', { selection }),
  clipboardWriteText: (selection: ClipboardSelection, text: string) => call('clipboard_write_text', { selection, text }),
  createProject: (name: string, parent: string) => call('create_project', { name, parent }),
  addProject: (name: string, path: string) => call('add_project', { name, path }),
  createSession: (s: NewSession) =>
    call('create_session', {
      spec: {
        id: '',
        name: s.name,
        provider: s.provider,
        project_id: s.project_id,
        profile_id: s.profile_id,
        branch: s.branch,
        use_worktree: s.use_worktree,
        initial_prompt: null,
      },
    }),
  addProfile: (provider: string, label: string) => call('add_profile', { provider, label }),
  checkProfile: (id: string) => call('check_profile', { id }),
  signOut: (id: string) => call('sign_out', { id }),
  deleteSession: (id: string, removeWorktree: boolean) => call('delete_session', { id, removeWorktree }),
  deleteProject: (id: string, removeWorktrees: boolean) => call('delete_project', { id, removeWorktrees }),
  setReviewer: (projectId: string, reviewer: string | null) => call('set_reviewer', { projectId, reviewer }),
  addTask: (projectId: string, title: string) => call('add_task', { projectId, title, detail: '' }),
  updateCheck: () => call('update_check', {}),
  updateInstall: () => call('update_install', {}),
};
