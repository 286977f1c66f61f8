// The drawer, its tab, and the keyboard focus it borrows while open.
import { writeKey } from './storage';
import { nextFrame, notify, state, type Tab } from './store';

type Focusable = Pick<HTMLElement, 'focus' | 'closest' | 'isConnected'>;

let focusBefore: Focusable | null = null;

// While the drawer is closed, remembers the focused element unless it is the body or in the drawer.
export function rememberFocus(): void {
  if (state.drawerOpen || typeof document === 'undefined') return;
  const active = document.activeElement as Focusable | null;
  if (!active || active === document.body || typeof active.focus !== 'function') return;
  if (active.closest('#drawer')) return;
  focusBefore = active;
}

export function setDrawer(open: boolean): void {
  if (open) rememberFocus();
  const wasOpen = state.drawerOpen;
  state.drawerOpen = open;
  if (wasOpen && !open) {
    nextFrame(() => {
      const target = focusBefore;
      focusBefore = null;
      if (target?.isConnected) target.focus({ preventScroll: true });
    });
  }
  writeKey('vellicor.drawer', open ? 'open' : 'closed');
  notify();
}

export function switchTab(tab: Tab): void {
  state.tab = tab;
  writeKey(`brenmoor.guide.${tab}`, '1');
  notify();
}

export function openTab(tab: Tab): void {
  state.tab = tab;
  writeKey(`brenmoor.guide.${tab}`, '1');
  setDrawer(true);
}
