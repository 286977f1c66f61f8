// How the application events change the store.
import type { AgentNoticeEvent, OpenItemEvent, TermExitEvent, VellicorEvent } from '@/ipc/events';
import { loadBrain, markBrainsStale } from './brain';
import { applyOutput } from './output';
import { setProfileStatus } from './profiles';
import { openApproval } from './requests';
import { removeSession } from './selection';
import { scheduleRender, showToast, state, type Store } from './store';

export type StoreEvent = Exclude<VellicorEvent, TermExitEvent>;

// What an event asks for beyond the store change.
export type FollowUp = 'load-brain';

// Changes `store` for one event and does nothing else (no command, no notification); returns the
// follow-ups the caller must start. Events about sessions or profiles the store does not know
// change nothing.
export function applyEvent(store: Store, event: StoreEvent): FollowUp[] {
  switch (event.type) {
    case 'output':
      applyOutput(store, event);
      return [];
    case 'status': {
      const session = store.sessions.get(event.session_id);
      if (session) {
        store.sessions = new Map(store.sessions).set(session.id, {
          ...session,
          status: event.status,
          detail: event.detail ?? null,
        });
      }
      return [];
    }
    case 'approval_added':
    case 'approval_updated': {
      const { type: _type, ...approval } = event;
      store.approvals = new Map(store.approvals).set(approval.id, approval);
      return [];
    }
    case 'session_removed':
      removeSession(event.session_id, store);
      return [];
    case 'brain_changed':
      markBrainsStale(store, event.project_id);
      return ['load-brain'];
    case 'profile':
      setProfileStatus(event.profile_id, event.status, store);
      return [];
    default:
      return [];
  }
}

// What the terminal views provide to the event handling; they fill these in when they load.
export const terminalLinks: {
  onExit: (id: string, code: number | null) => void;
  showAgent: (sessionId: string) => void;
  focusedPane: () => string | null;
} = {
  onExit: () => {},
  showAgent: () => {},
  focusedPane: () => null,
};

function noticeToast(event: AgentNoticeEvent): void {
  if (typeof document === 'undefined' || !document.hasFocus()) return;
  if (terminalLinks.focusedPane() === event.session_id) return;
  showToast(
    event.kind === 'finished'
      ? `${event.agent_name} finished.`
      : `${event.agent_name} is waiting for you in its terminal.`,
  );
}

// The listener of "vellicor".
export function handleEvent(event: VellicorEvent): void {
  if (event.type === 'term_exit') {
    terminalLinks.onExit(event.id, event.code);
    return;
  }
  const followUps = applyEvent(state, event);
  scheduleRender();
  if (followUps.includes('load-brain')) void loadBrain();
  if (event.type === 'agent_notice') noticeToast(event);
}

// The listener of "vellicor://open-approval".
export function handleOpenApproval(event: OpenItemEvent): void {
  openApproval(event.id);
}

// The listener of "vellicor://open-agent".
export function handleOpenAgent(event: OpenItemEvent): void {
  if (state.sessions.has(event.id)) terminalLinks.showAgent(event.id);
}
