// The application root: the grid of sidebar, workspace and drawer, the demo bar or the note that the
// first snapshot could not be read, and the layers
// above the grid (dialogs, command palette, toast, welcome screen).
import { useEffect, useLayoutEffect } from 'react';

import { PanelBoundary } from '@/components/ui/panel-boundary';
import { TooltipProvider } from '@/components/ui/tooltip';
import { DialogHost, DialogLayer } from '@/features/dialogs/layer';
import { BrainPanel, Drawer, Inbox } from '@/features/frame/drawer';
import { handleAppKey } from '@/features/frame/keys';
import { Toast } from '@/features/frame/toast';
import { LaunchScreen } from '@/features/guide/launch';
import { CommandPalette, PaletteLayer } from '@/features/palette/layer';
import { Sidebar } from '@/features/sidebar/sidebar';
import { loadEmulator, loadTerminalFace } from '@/features/terminals/terminals';
import { Workspace } from '@/features/workspace/workspace';
import { cn } from '@/lib/utils';
import { isSimulated, pendingRequests } from '@/state/derive';
import { useSelector } from '@/state/store';
import { afterStartUp, firstFrameDone, startUpSettled } from '@/startup';

export function windowTitle(waiting: number): string {
  return waiting > 0 ? `(${waiting}) Brenmoor` : 'Brenmoor';
}

// The parts loaded on demand, fetched ahead of need but never in the first frame, which shows none
// of them: the parts a shortcut opens as soon as the start-up has settled, so that they are there
// for the first keys; the terminals' emulator and font face once the frame after it is drawn (the
// emulator is the largest part, and asking for the face makes the engine work out the whole page's
// styles there and then).
function preloadParts(): void {
  const preload = (loads: (() => Promise<unknown>)[]) => {
    for (const load of loads) load().catch(() => {});
  };
  void startUpSettled.then(() => preload([DialogHost.preload, CommandPalette.preload, Inbox.preload, BrainPanel.preload]));
  void afterStartUp.then(() => preload([loadEmulator, loadTerminalFace]));
}

export function AppRoot() {
  useEffect(preloadParts, []);
  const { waiting, demo, open, tab, loadError } = useSelector((s) => ({
    waiting: pendingRequests(undefined, s).length,
    demo: isSimulated(s),
    open: s.drawerOpen,
    tab: s.tab,
    loadError: s.loaded ? null : s.loadError,
  }));
  useEffect(() => {
    document.title = windowTitle(waiting);
  }, [waiting]);
  // Bound while the first frame is committed, so the shortcuts work from the moment the app shows.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => handleAppKey(e);
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, []);
  // The root's effects run after those of everything inside it (the welcome screen binds its keys in
  // one): from here on the page takes keys as the user sees it.
  useEffect(firstFrameDone, []);

  return (
    <TooltipProvider delayDuration={400}>
      <div id="app" data-tab={tab} className={cn('bg-background text-foreground', !open && 'drawer-closed')}>
        {demo && (
          <div
            id="demo-bar"
            role="note"
            className="col-span-full row-start-1 flex h-8 items-center justify-center gap-2 text-[12px] text-muted-foreground"
          >
            <span className="demo-badge rounded px-1.5 text-[11px] font-semibold">Demo</span>
            Agents and sign-ins are simulated. Nothing here reaches Claude or Codex.
          </div>
        )}
        {loadError !== null && (
          <div
            id="load-error"
            role="alert"
            className="col-span-full row-start-1 flex min-h-8 items-center justify-center px-4 py-1 text-[12px] text-destructive"
          >
            Brenmoor could not read its projects and agents: {loadError}
          </div>
        )}
        <PanelBoundary name="sidebar" label="The sidebar" className="sidebar-col row-start-2 bg-sidebar">
          <Sidebar />
        </PanelBoundary>
        <div className={cn('row-start-2 flex min-h-0 min-w-0 flex-col pr-2 pb-1', !demo && 'pt-2')}>
          <PanelBoundary name="workspace" label="The terminals">
            <Workspace />
          </PanelBoundary>
        </div>
        <div className={cn('drawer-col row-start-2 min-h-0 min-w-0', open && 'pr-2 pb-2', open && !demo && 'pt-2')}>
          <PanelBoundary name="drawer" label="The panel">
            <Drawer />
          </PanelBoundary>
        </div>
      </div>
      <PanelBoundary name="dialog" label="The dialog" className="fixed right-4 bottom-4 z-50 rounded-lg bg-popover">
        <DialogLayer />
      </PanelBoundary>
      <PanelBoundary name="palette" label="The command palette" className="fixed right-4 bottom-4 z-50 rounded-lg bg-popover">
        <PaletteLayer />
      </PanelBoundary>
      <Toast />
      <LaunchScreen />
    </TooltipProvider>
  );
}
