// Runs in the app's page inside the real web view while the test presses the pointer's buttons on
// the page's checkboxes and radio buttons. The probe and the test take turns through files in the
// scratch folder (probe_kit.js `steps`): the probe writes step n, "right", "middle" or "left" at a
// point in window coordinates, the test clicks there with that button and writes "done-<n>".
// With a project and one agent with a worktree of its own stored (and the page loaded again to show
// them), the agent is started once, so that its worktree is made, and ended. Then, in the New agent
// dialog ("Own Git worktree"), the Delete project dialog ("Also remove the agents' worktree
// folders"), the Delete agent dialog ("Also remove its worktree folder") and the Review mode dialog
// (the agent's radio button, then Off), each control is pressed on its label's text and on its drawn
// box: right and middle clicks on both, then left clicks on both. Then the application menu's
// "Compact" checkbox item and "Dark" radio item: a right, a middle and a left click. Reports each
// press: the control, where, the button, whether the control was checked before and after, and the
// events the page saw.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, storeAndReload, agentRowShown, steps, center } = window.__vellicorProbe;
  const r = { presses: [] };
  try {
    const { dir } = await begin(api);
    const ids = await storeAndReload(api, dir, 'Probe App', ['Probe agent'], { worktree: true });
    if (!ids) return;
    const id = ids[0];
    if (!(await agentRowShown())) throw new Error('the page did not load with its agent');
    const { W, openAgent, closePane } = window.__vellicorTerms;
    const status = () => window.__vellicor.state.sessions.get(id).status;
    void openAgent(id);
    if (!(await until(() => W.panes.get(id) && ['running', 'idle'].includes(status()), 60000))) throw new Error('the agent did not start');
    closePane(id);
    if (!(await until(() => !['starting', 'running', 'idle'].includes(status()), 30000))) throw new Error('the agent did not end');

    const act = steps(api, dir);
    // The releases of each button the page has handled, and what it saw since the last press.
    const released = [0, 0, 0];
    let seen = [];
    for (const type of ['pointerdown', 'pointerup', 'click', 'auxclick', 'contextmenu', 'input', 'change']) {
      addEventListener(type, (e) => seen.push(`${type} ${e.button ?? ''} ${e.target.tagName ?? ''}`.trim()), true);
    }
    addEventListener('mouseup', (e) => (released[e.button] += 1), true);
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

    // The window point in the middle of the first line of `label`'s own text (not its box's).
    const textPoint = (label) => {
      const walker = document.createTreeWalker(label, NodeFilter.SHOW_TEXT, { acceptNode: (node) => (node.data.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP) });
      const range = document.createRange();
      range.selectNodeContents(walker.nextNode());
      return center({ getBoundingClientRect: () => range.getClientRects()[0] });
    };
    const buttons = { left: 0, middle: 1, right: 2 };
    // Whether a control is checked: a native input's own state, a menu item's aria-checked.
    const checked = (el) => (el.tagName === 'INPUT' ? el.checked : el.getAttribute('aria-checked') === 'true');
    // Presses `button` on `where` of the control that `find` gives (its label's text, its box, or a
    // menu item) and reports whether it was checked before and after; the state is read once the
    // page has handled the release and drawn the frame after it.
    const press = async (name, find, where, button) => {
      const control = find();
      if (!control) throw new Error(`no ${name}`);
      const before = checked(control);
      const count = released[buttons[button]];
      seen = [];
      await act({ do: button, at: where === 'text' ? textPoint(control.closest('label')) : center(control) });
      if (!(await until(() => released[buttons[button]] > count, 30000))) throw new Error(`the page saw no ${button} release on ${name}`);
      await nextFrame();
      const kind = control.tagName === 'INPUT' ? control.type : control.getAttribute('role');
      r.presses.push({ control: name, kind, where, button, before, after: checked(find() ?? control), seen: [...seen] });
    };
    // Every press of a control: right and middle clicks on its label's text and on its box, then a
    // left click on each (on a checkbox the second one puts it back).
    const pressAll = async (name, find) => {
      for (const [where, button] of [['text', 'right'], ['text', 'middle'], ['box', 'right'], ['box', 'middle'], ['text', 'left'], ['box', 'left']]) {
        await press(name, find, where, button);
      }
    };
    const dialogOpen = (kind) => document.querySelector(`[data-dialog="${kind}"]`);
    const closeDialog = async (kind) => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
      if (!(await until(() => !dialogOpen(kind), 10000))) throw new Error(`the ${kind} dialog stayed open`);
    };
    // Opens a row's menu as a right click does and chooses `entry`.
    const choose = async (row, entry) => {
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 }));
      const item = await until(() => [...document.querySelectorAll('[role=menuitem]')].find((el) => el.textContent === entry), 10000);
      if (!item) throw new Error(`no ${entry} entry`);
      item.click();
    };
    const checkboxIn = (kind, text) => () =>
      [...(dialogOpen(kind)?.querySelectorAll('label') ?? [])].find((l) => l.textContent.includes(text))?.querySelector('input[type=checkbox]');

    document.querySelector('button[aria-label="New agent (Ctrl+Shift+N)"]').click();
    const worktree = checkboxIn('agent', 'Own Git worktree (recommended)');
    if (!(await until(worktree, 10000))) throw new Error('no New agent dialog');
    await pressAll('Own Git worktree (recommended)', worktree);
    await closeDialog('agent');

    const heading = document.querySelector('[data-group-heading]');
    await choose(heading, 'Delete project…');
    const removeAll = checkboxIn('deleteProject', "Also remove the agents' worktree folders");
    if (!(await until(removeAll, 10000))) throw new Error('no worktree checkbox in the Delete project dialog');
    await pressAll("Also remove the agents' worktree folders", removeAll);
    await closeDialog('deleteProject');

    await choose(document.querySelector('[data-agent-row]'), 'Delete agent…');
    const removeOne = checkboxIn('delete', 'Also remove its worktree folder');
    if (!(await until(removeOne, 10000))) throw new Error('no worktree checkbox in the Delete agent dialog');
    await pressAll('Also remove its worktree folder', removeOne);
    await closeDialog('delete');

    await choose(heading, 'Review mode…');
    const radio = (value) => () => dialogOpen('reviewer')?.querySelector(`input[type=radio][value="${value}"]`);
    if (!(await until(radio('Probe agent'), 10000))) throw new Error('no Review mode dialog');
    // The agent's radio button, not chosen, then "Off", which the agent's left click unchose.
    await pressAll('Review mode: Probe agent', radio('Probe agent'));
    await pressAll('Review mode: Off', radio(''));
    await closeDialog('reviewer');

    // The application menu's checkbox item ("Compact") and radio items (the themes): right and
    // middle clicks, then a left click, which also closes the menu. The menu is opened with the
    // pointer whenever it is closed.
    const menuButton = document.querySelector('button[aria-label="Brenmoor menu: sign-ins and settings"]');
    const menuItem = (role, text) => () => [...document.querySelectorAll(`[role=menu] [role=${role}]`)].find((el) => el.textContent.includes(text));
    for (const [name, find] of [['Compact', menuItem('menuitemcheckbox', 'Compact')], ['Dark', menuItem('menuitemradio', 'Dark')]]) {
      for (const button of ['right', 'middle', 'left']) {
        if (!find()) await act({ do: 'left', at: center(menuButton) });
        if (!(await until(find, 10000))) throw new Error(`the menu did not open with ${name}`);
        await press(`the menu's ${name}`, find, 'item', button);
      }
    }
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
