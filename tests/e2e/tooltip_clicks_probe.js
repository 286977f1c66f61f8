// Runs in the app's page inside the real web view while the test moves and clicks the real pointer.
// The probe and the test take turns through files in the scratch folder (probe_kit.js `steps`): the
// probe writes step n, "move" (the pointer moved to a point in window coordinates) or "left" (a left
// click there), and the test does it and writes "done-<n>".
// With a project and one agent stored (and the page loaded again to show them), for the project's
// heading and for the agent's row: the pointer rests on the row's name (coming from the
// workspace's empty space, where no tooltip shows) until the row's tooltip shows, then moves to
// the row's "More" button and clicks it, and, once the menu is open, clicks its Delete entry.
// Reports for each row the tooltip's text, what lay at the middle of the "More" button while the
// tooltip showed and whether the tooltip was drawn over any of it, whether a press on the tooltip
// would land on it, whether the menu opened and whether the Delete dialog opened.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, storeAndReload, agentRowShown, steps, center } = window.__vellicorProbe;
  const r = { rows: [] };
  try {
    const { dir } = await begin(api);
    if (!(await storeAndReload(api, dir, 'Probe App', ['Probe agent']))) return;
    if (!(await agentRowShown())) throw new Error('the page did not load with its agent');
    r.folder = window.__vellicor.state.projects[0].repo_path;
    const act = steps(api, dir);
    // The texts of the tooltips that show.
    const tips = () => [...document.querySelectorAll('[data-slot=tooltip-content]')].map((t) => t.textContent);
    // A point on the workspace's empty space, away from every tooltip's trigger, `by` pixels along.
    const away = (by) => {
      const rect = document.querySelector('#workspace').getBoundingClientRect();
      return [Math.round(rect.right - 40 + by), Math.round(rect.bottom - 40 + by)];
    };
    // What a press at the middle of `el` would land on: `el` itself, or the slot or label of what
    // lies over it.
    const landsOn = (el) => {
      const hit = document.elementFromPoint(...center(el));
      if (!hit || el.contains(hit)) return 'itself';
      const over = hit.closest('[data-slot], [aria-label]');
      return over ? over.getAttribute('data-slot') ?? over.getAttribute('aria-label') : hit.tagName;
    };
    // Whether a tooltip that shows, its box or its arrow, is drawn over any part of `el`.
    const drawnOver = (el) => {
      const b = el.getBoundingClientRect();
      const meets = (a) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      return [...document.querySelectorAll('[data-slot=tooltip-content], [data-slot=tooltip-content] svg')].some((t) => meets(t.getBoundingClientRect()));
    };

    const rows = [
      {
        row: 'the project heading',
        name: () => document.querySelector('[data-group-heading] span.truncate'),
        tip: r.folder,
        more: () => document.querySelector('button[aria-label="More for project Probe App"]'),
        entry: 'Delete project…',
        dialog: 'deleteProject',
      },
      {
        row: 'the agent row',
        name: () => document.querySelector('[data-agent-row] span.truncate'),
        tip: 'Probe agent · Ctrl+1',
        more: () => document.querySelector('button[aria-label="More for Probe agent"]'),
        entry: 'Delete agent…',
        dialog: 'delete',
      },
    ];
    for (const row of rows) {
      const found = { row: row.row };
      r.rows.push(found);
      // From where no tooltip shows, rests on the row's name until its tooltip shows.
      // Two moves there, as a hand makes many: the first one may only leave what the pointer was on.
      await act({ do: 'move', at: away(0) });
      await act({ do: 'move', at: away(4) });
      if (!(await until(() => tips().length === 0, 10000))) throw new Error(`a tooltip stayed open before ${row.row}: ${tips()}`);
      await act({ do: 'move', at: center(row.name()) });
      found.tip = (await until(() => tips().includes(row.tip), 10000)) ? row.tip : tips();
      found.moreUnderTip = landsOn(row.more());
      found.tipOverMore = drawnOver(row.more());
      // Whether a press on the middle of the tooltip would land on it (or on the box that places it).
      const content = [...document.querySelectorAll('[data-slot=tooltip-content]')].find((t) => t.textContent === row.tip);
      found.tipTakesPresses = !!content && content.parentElement.contains(document.elementFromPoint(...center(content)));
      // To the "More" button, and a click there.
      const more = row.more();
      await act({ do: 'move', at: center(more) });
      await act({ do: 'left', at: center(more) });
      found.menuOpened = !!(await until(() => more.getAttribute('aria-expanded') === 'true' && document.querySelector('[role=menu]'), 10000));
      if (!found.menuOpened) continue;
      const item = [...document.querySelectorAll('[role=menuitem]')].find((el) => el.textContent === row.entry);
      await act({ do: 'left', at: center(item) });
      found.dialogOpened = !!(await until(() => document.querySelector(`[data-dialog="${row.dialog}"]`), 10000));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      if (!(await until(() => !document.querySelector('[data-dialog]') && !document.querySelector('[role=menu]'), 10000))) {
        throw new Error(`the dialog of ${row.row} stayed open`);
      }
    }
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
