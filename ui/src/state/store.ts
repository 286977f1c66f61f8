// The page's whole picture of the system, and of its own working state (the terminal workspace,
// the open dialog, the command palette). The store object lives as long as the page and its fields
// are changed in place; views read it only through selectors (`useSelector`), which render their
// caller again when what they pick out changed. A changed list or map of records gets a new
// identity, so a selector can tell which slice moved. Two parts are changed in place instead and
// carry their own marks: an output buffer raises its `version` (and `out` keeps its identity), and
// the workspace's panes are changed field by field (selectors pick out the fields they show).
// `notify` publishes a change; `scheduleRender` folds a burst of changes into one notification on
// the next animation frame.
import { useRef, useSyncExternalStore } from 'react';

import type {
  Approval,
  BrainView,
  OutputRow,
  Profile,
  Project,
  ProviderEntry,
  SessionRecord,
  UpdateStatus,
} from '@/ipc/types';
import type { Workspace } from './layout';
import { readKey } from './storage';

export type OutputBuffer = {
  first: number;
  total: number;
  rows: OutputRow[];
  loaded: boolean;
  version: number;
};

export type Rect = { left: number; top: number; width: number; height: number };

export type FocusRequest = {
  kind: 'request' | 'handoff';
  id: string;
  n: number;
  origin: Rect | null;
  opened: boolean;
};

export type Tab = 'inbox' | 'brain';

export type Toast = { text: string; n: number };

export type DialogKind = 'guide' | 'project' | 'agent' | 'profile' | 'signins' | 'help' | 'delete' | 'deleteProject' | 'reviewer';

export type DialogOptions = { projectId?: string; sessionId?: string };

// At most one dialog is open.
export type DialogState = { kind: DialogKind | null; opts: DialogOptions };

export type Store = {
  version: number;
  providers: ProviderEntry[];
  missing: string[];
  profiles: Profile[];
  projects: Project[];
  sessions: Map<string, SessionRecord>;
  approvals: Map<string, Approval>;
  selected: string;
  out: Map<string, OutputBuffer>;
  brain: Map<string, BrainView>;
  // Projects whose cached brain the agents have changed since it was fetched; it stays shown until
  // the new one arrives.
  staleBrains: Set<string>;
  drawerOpen: boolean;
  tab: Tab;
  focusRequest: FocusRequest | null;
  toast: Toast | null;
  loaded: boolean;
  // Why the first snapshot could not be read, while the store has none; null otherwise.
  loadError: string | null;
  workspace: Workspace;
  dialog: DialogState;
  paletteOpen: boolean;
  // The welcome screen's showing: 0 while hidden.
  launch: number;
  // What the page knows about new versions: the last check's answer, an install under way, and
  // the version the user put off.
  update: { status: UpdateStatus | null; busy: boolean; dismissed: string };
};

export function createStore(): Store {
  return {
    version: 0,
    providers: [],
    missing: [],
    profiles: [],
    projects: [],
    sessions: new Map(),
    approvals: new Map(),
    selected: readKey('vellicor.selected') ?? '',
    out: new Map(),
    brain: new Map(),
    staleBrains: new Set(),
    drawerOpen: readKey('vellicor.drawer') === 'open',
    tab: 'inbox',
    focusRequest: null,
    toast: null,
    loaded: false,
    loadError: null,
    workspace: { panes: new Map(), layout: null, focus: null, zoom: false },
    dialog: { kind: null, opts: {} },
    paletteOpen: false,
    launch: readKey('brenmoor.launched') === null ? 1 : 0,
    update: { status: null, busy: false, dismissed: '' },
  };
}

export const state: Store = createStore();

const subscribers = new Set<() => void>();

function subscribe(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function notify(): void {
  state.version += 1;
  for (const fn of [...subscribers]) fn();
}

// The next animation frame; a timer where there is none (tests outside a browser).
export function nextFrame(fn: () => void): void {
  if (typeof globalThis.requestAnimationFrame === 'function') globalThis.requestAnimationFrame(() => fn());
  else setTimeout(fn, 16);
}

let renderPending = false;

export function scheduleRender(): void {
  if (renderPending) return;
  renderPending = true;
  nextFrame(() => {
    renderPending = false;
    notify();
  });
}

function isPlain(value: unknown): value is object {
  if (typeof value !== 'object' || value === null) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === Array.prototype || proto === null;
}

// Equal when identical, or when both are plain objects or arrays with identical members (maps,
// sets and other objects compare by identity).
function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (!isPlain(a) || !isPlain(b)) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

// Equal in structure: identical, or both plain objects or both arrays whose members are equal in
// structure (maps, sets and other objects compare by identity). For a selector that builds lists
// of small records afresh each time.
export function sameRecords<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (!isPlain(a) || !isPlain(b) || Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && sameRecords((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

// Reads `select` of the store, handing back the previous result while it is equal to the new one,
// so that the reader's caller sees a change only when its slice moved.
export function selectionReader<T>(equal: (a: T, b: T) => boolean = shallowEqual) {
  let last: { value: T; version: number; select: (store: Store) => T } | null = null;
  return (select: (store: Store) => T): T => {
    if (last && last.version === state.version && last.select === select) return last.value;
    const value = select(state);
    const kept = last && equal(last.value, value) ? last.value : value;
    last = { value: kept, version: state.version, select };
    return kept;
  };
}

// Renders the caller again only when what `select` picks out of the store changes (compared one
// level deep, so a selector may return a small array or object of slices).
export function useSelector<T>(select: (store: Store) => T, equal?: (a: T, b: T) => boolean): T {
  const reader = useRef<((select: (store: Store) => T) => T) | null>(null);
  reader.current ??= selectionReader(equal);
  const read = reader.current;
  return useSyncExternalStore(subscribe, () => read(select));
}

// One session's output buffer; re-renders only when that buffer changes.
export function useOutput(sessionId: string): OutputBuffer | undefined {
  const [buffer] = useSelector((s) => {
    const b = s.out.get(sessionId);
    return [b, b?.version] as const;
  });
  return buffer;
}

let toastCount = 0;

export function showToast(text: string): void {
  toastCount += 1;
  state.toast = { text, n: toastCount };
  notify();
}

// Clears the toast unless a newer one replaced it.
export function clearToast(n: number): void {
  if (state.toast?.n !== n) return;
  state.toast = null;
  notify();
}

// Waits for a command; on failure shows its text as a toast and yields nothing.
export async function toastOnError<T>(pending: Promise<T>): Promise<T | undefined> {
  try {
    return await pending;
  } catch (error) {
    showToast(String(error));
    return undefined;
  }
}
