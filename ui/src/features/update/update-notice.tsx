// The card at the foot of the sidebar while a newer version is available. Mounting it schedules
// the page's one silent check.
import { useEffect, useState } from 'react';

import { Button } from '@/components/ui/button';
import { ArrowCounterClockwise, ArrowRight, X } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { isLive } from '@/state/derive';
import { useSelector } from '@/state/store';
import { checkForUpdates, installUpdate, offeredUpdate, putOff, type Offer } from '@/state/update';

const SILENT_CHECK_MS = 4000;

export function liveAgentsText(n: number): string {
  if (n === 0) return 'Brenmoor closes, updates and opens again.';
  return `Installing ends ${n} running agent${n === 1 ? '' : 's'}. Their branches and the brain are kept.`;
}

export function UpdateNotice() {
  useEffect(() => {
    const timer = setTimeout(() => void checkForUpdates(false), SILENT_CHECK_MS);
    return () => clearTimeout(timer);
  }, []);
  const offer = useSelector(offeredUpdate);
  // Mounted only while a version is offered, so the card comes back collapsed.
  return offer ? <UpdateCard offer={offer} /> : null;
}

function UpdateCard({ offer }: { offer: Offer }) {
  const [expanded, setExpanded] = useState(false);
  const { busy, live } = useSelector((s) => ({ busy: s.update.busy, live: [...s.sessions.values()].filter(isLive).length }));
  const install = async () => {
    const done = await installUpdate();
    if (!done) setExpanded(false);
  };

  return (
    <div data-update-notice className="border-t border-sidebar-border p-2">
      <div className="rounded-lg bg-brand-soft p-3 text-[12.5px]">
        <div className="flex items-start gap-2">
          <p className="min-w-0 flex-1 font-medium">Brenmoor {offer.version} is ready</p>
          {!expanded && (
            <Button variant="ghost" size="icon-xs" aria-label="Not now" className="-mt-1 -mr-1" onClick={() => putOff(offer.version)}>
              <Icon icon={X} />
            </Button>
          )}
        </div>
        {expanded ? (
          <>
            <p className="mt-1 text-muted-foreground">{liveAgentsText(live)}</p>
            <div className="mt-2 flex gap-2">
              <Button variant="outline" size="xs" disabled={busy} onClick={() => setExpanded(false)}>
                Not now
              </Button>
              <Button size="xs" disabled={busy} onClick={() => void install()}>
                <Icon icon={ArrowCounterClockwise} />
                {busy ? 'Downloading…' : 'Restart and update'}
              </Button>
            </div>
          </>
        ) : (
          <>
            <p className="mt-0.5 text-muted-foreground">You have {offer.current}.</p>
            <Button size="xs" className="mt-2" onClick={() => setExpanded(true)}>
              Update
              <Icon icon={ArrowRight} />
            </Button>
          </>
        )}
      </div>
    </div>
  );
}
