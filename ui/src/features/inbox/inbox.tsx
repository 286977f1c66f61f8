// The drawer's first tab: the requests waiting for the user, then the earlier ones.

import { ShieldCheck } from '@/components/ui/glyphs';
import { Icon } from '@/components/ui/icon';
import { sameRecords, useSelector } from '@/state/store';
import { HistoryItem } from './history-item';
import { inboxLists, ledeText } from './lists';
import { RequestCard } from './request-card';

export function Inbox() {
  const { waiting, disconnected, decided } = useSelector((s) => inboxLists(s), sameRecords);
  const earlier = [...disconnected, ...decided];
  return (
    <div className="flex flex-col gap-4">
      <p className="panel-lede text-[13px] outline-none" tabIndex={-1}>
        {waiting.length > 0 ? (
          ledeText(waiting)
        ) : (
          <span className="flex flex-col items-center gap-2 rounded-lg border border-border px-4 py-6 text-center">
            <span className="flex size-9 items-center justify-center rounded-lg bg-success/10 text-success">
              <Icon icon={ShieldCheck} size={20} />
            </span>
            <span className="font-medium">You're all caught up</span>
            <span className="text-muted-foreground">Requests appear here and as desktop notifications.</span>
          </span>
        )}
      </p>
      {waiting.length > 0 && (
        <div className="flex flex-col gap-3">
          {waiting.map((a) => (
            <RequestCard key={a.id} approval={a} />
          ))}
        </div>
      )}
      {earlier.length > 0 && (
        <section aria-labelledby="inbox-earlier" className="flex flex-col gap-1.5">
          <h2 id="inbox-earlier" className="text-[12px] font-semibold text-muted-foreground">
            Earlier
          </h2>
          <ul className="flex flex-col gap-0.5">
            {earlier.map((a) => (
              <HistoryItem key={a.id} approval={a} />
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
