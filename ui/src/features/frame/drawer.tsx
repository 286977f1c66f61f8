// The right-hand panel with the inbox and the project brain, and the focus requests it carries out.
import { Suspense, useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { Button } from '@/components/ui/button';
import { X } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '@/components/ui/tabs';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/components/ui/tooltip';
import { lazyPart } from '@/lib/lazy-part';
import { pendingRequests } from '@/state/derive';
import { setDrawer, switchTab } from '@/state/drawer';
import { nextFrame, useSelector, type FocusRequest, type Tab } from '@/state/store';
import { reducedMotion } from '@/state/theme';
import { afterStartUp } from '@/startup';
import { playLanded } from './landed';

const OPEN_WAIT_MS = 210;

// Views of the two tabs, loaded on demand.
export const Inbox = lazyPart(() => import('@/features/inbox/inbox').then((inbox) => inbox.Inbox));
export const BrainPanel = lazyPart(() => import('@/features/brain/brain-panel').then((brain) => brain.BrainPanel));

export const drawerTabs: Record<Tab, () => React.ReactNode> = {
  inbox: () => <Inbox />,
  brain: () => <BrainPanel />,
};

function findTarget(request: FocusRequest): { container: HTMLElement | null; target: HTMLElement } | null {
  const esc = CSS.escape(request.id);
  if (request.kind === 'handoff') {
    const el = document.getElementById(`handoff-${request.id}`);
    return el ? { container: el, target: el } : null;
  }
  const card = document.querySelector<HTMLElement>(`#drawer [data-aid="${esc}"]`);
  const title = card?.querySelector<HTMLElement>('.req-title');
  if (card && title) return { container: card, target: title };
  const entry = document.querySelector<HTMLElement>(`#drawer [data-hid="${esc}"] button, #drawer button[data-hid="${esc}"]`);
  if (entry) return { container: null, target: entry };
  const lede = document.querySelector<HTMLElement>('#drawer .panel-lede');
  return lede ? { container: null, target: lede } : null;
}

function carryOut(request: FocusRequest, body: HTMLElement | null): void {
  const found = findTarget(request);
  if (!found) return;
  const { container, target } = found;
  const shown = container ?? target;
  if (body) {
    const top = shown.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
    body.scrollTo({ top: Math.max(0, top - 12) });
  } else {
    shown.scrollIntoView({ block: 'start' });
  }
  if (!target.hasAttribute('tabindex') && target.tabIndex < 0) target.tabIndex = -1;
  target.focus({ preventScroll: true });
  if (container) playLanded(container, request.origin);
}

export function Drawer() {
  const { request, waiting, open, tab } = useSelector((s) => ({
    request: s.focusRequest,
    waiting: pendingRequests(undefined, s).length,
    open: s.drawerOpen,
    tab: s.tab,
  }));
  const body = useRef<HTMLDivElement>(null);
  const n = request?.n;
  // A drawer closed at start fills its tabs once the start-up is over and its frame drawn, or when
  // it opens if that comes first: the first frame would draw them only to hide them.
  const [filled, setFilled] = useState(open);
  if (open && !filled) setFilled(true);
  useEffect(() => {
    if (filled) return;
    let mounted = true;
    void afterStartUp.then(() => mounted && setFilled(true));
    return () => {
      mounted = false;
    };
  }, [filled]);

  useEffect(() => {
    const current = request;
    if (n === undefined || !current) return;
    let cancelled = false;
    const run = () =>
      nextFrame(() =>
        nextFrame(() => {
          if (!cancelled) carryOut(current, body.current);
        }),
      );
    const wait = current.opened && !reducedMotion() ? OPEN_WAIT_MS : 0;
    const timer = wait > 0 ? setTimeout(run, wait) : undefined;
    if (wait === 0) run();
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [n]);

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key !== 'Escape' || document.querySelector('[role="dialog"]')) return;
    e.preventDefault();
    setDrawer(false);
  };

  return (
    <aside
      id="drawer"
      aria-label="Inbox and project brain"
      inert={!open}
      onKeyDown={onKeyDown}
      className="panel flex h-full min-h-0 flex-col overflow-hidden rounded-xl"
      style={open ? undefined : { visibility: 'hidden' }}
    >
      <Tabs value={tab} onValueChange={(v) => switchTab(v as Tab)} className="flex min-h-0 flex-1 flex-col gap-0">
        <div className="flex h-[52px] shrink-0 items-center gap-2 border-b border-border px-3">
          <TabsList>
            <TabsTrigger value="inbox">
              Inbox
              {waiting > 0 && (
                <span
                  aria-label={`${waiting} waiting`}
                  className="count-pop rounded-full bg-attention px-1.5 text-[11px] leading-[18px] text-attention-foreground"
                >
                  {waiting}
                </span>
              )}
            </TabsTrigger>
            <TabsTrigger value="brain">Project brain</TabsTrigger>
          </TabsList>
          <div className="flex-1" />
          <Tooltip>
            <TooltipTrigger asChild>
              <Button variant="ghost" size="icon-sm" aria-label="Close panel (Esc)" onClick={() => setDrawer(false)}>
                <Icon icon={X} />
              </Button>
            </TooltipTrigger>
            <TooltipContent>Close panel (Esc)</TooltipContent>
          </Tooltip>
        </div>
        <div ref={body} className="min-h-0 flex-1 overflow-y-auto p-4">
          <Suspense fallback={null}>
            <TabsContent value="inbox">{filled && tab === 'inbox' && drawerTabs.inbox()}</TabsContent>
            <TabsContent value="brain">{filled && tab === 'brain' && drawerTabs.brain()}</TabsContent>
          </Suspense>
        </div>
      </Tabs>
    </aside>
  );
}
