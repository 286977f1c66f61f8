// Runs in the app's page inside the real web view while the test clicks with the real pointer and
// presses keys. The probe and the test take turns through files in the scratch folder: the probe
// writes step n ("step-<n>": what to do and where, in window coordinates), the test does it and
// writes "done-<n>", and the probe looks at what the page saw before it hands over the next step.
//   "right": a quick right click (press and release back to back);
//   "right-down", "right-up": the right button pressed, and released in a later step;
//   "left": a left click;
//   "field-menu": a right click in a text field, which must show the web view's editing menu, then
//     `key` pressed in that menu (Escape closes it, "a" chooses "Select All").
// With a project and one agent stored (and the page loaded again to show them), the steps are: in a
// program that has shown no editing menu yet, a quick right click on the sidebar's empty space and a
// left click on the Brenmoor menu button; the palette's text field's menu closed with Escape, then a
// left click in the field; quick right clicks on the sidebar's and the workspace's empty space, an
// agent row, a project heading and the Inbox entry, each followed by a left click on a menu button
// (the Brenmoor button or the agent row's "More" button); New agent's Name field's menu closed by
// choosing "Select All"; quick right clicks again, and a right click held until the page has it,
// each followed by a menu button. The menus the page opens itself on a right click (an agent row's,
// a project heading's) are closed with Escape.
// Reports, for each left click, whether its menu opened and the pointer events the page saw from the
// right click before it on.
(async () => {
  const api = window.__VELLICOR_NATIVE__;
  if (!api) return;
  const invoke = api.core.invoke;
  const { until, begin, storeAndReload, steps, center } = window.__vellicorProbe;
  const r = { presses: [] };
  try {
    const { dir } = await begin(api);
    if (!(await storeAndReload(api, dir, 'Probe App', ['Probe agent']))) return;
    const ready = await until(
      () =>
        window.__vellicor &&
        window.__vellicor.state.loaded &&
        document.querySelector('#app') &&
        !document.querySelector('#launch') &&
        document.querySelector('[data-agent-row]'),
      30000,
    );
    if (!ready) throw new Error('the page did not load with its agent');

    let seen = [];
    let clicked = false;
    for (const type of ['pointerdown', 'pointerup', 'pointermove', 'contextmenu', 'click']) {
      addEventListener(
        type,
        (e) => {
          if (type === 'pointermove' && e.buttons === 0) return;
          seen.push(`${type} ${e.button}/${e.buttons}`);
          if (type === 'click' && e.button === 0) clicked = true;
        },
        true,
      );
    }
    const escape = () =>
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    const type = (el, value) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    const pageMenu = () => document.querySelector('[role=menu]');

    // Hands the test the next step and waits until it is done. A right click starts a new record of
    // what the page saw, which the left click after it adds to.
    const handOver = steps(api, dir);
    const act = (step) => {
      if (['right', 'right-down', 'field-menu'].includes(step.do)) seen = [];
      clicked = false;
      return handOver(step);
    };

    const brenmoor = {
      name: 'the Brenmoor menu button',
      el: () => document.querySelector('button[aria-label="Brenmoor menu: sign-ins and settings"]'),
    };
    const rowMore = { name: "the agent row's More button", el: () => document.querySelector('button[aria-label="More for Probe agent"]') };
    const inbox = () =>
      [...document.querySelectorAll('aside[aria-label="Projects and agents"] button')].find((b) => b.textContent.trim().startsWith('Inbox'));
    const targets = {
      sidebar: { name: "the sidebar's empty space", at: () => [center(brenmoor.el())[0], window.innerHeight - 40] },
      workspace: {
        name: "the workspace's empty space",
        at: () => {
          const rect = document.querySelector('#workspace').getBoundingClientRect();
          return [Math.round(rect.right - 40), Math.round(rect.bottom - 40)];
        },
      },
      row: { name: 'an agent row', at: () => center(document.querySelector('[data-agent-row]')), ownMenu: true },
      heading: { name: 'a project heading', at: () => center(document.querySelector('[data-group-heading]')), ownMenu: true },
      inbox: { name: 'the Inbox entry', at: () => center(inbox()) },
    };

    // A quick right click on `target`; the page has it once its contextmenu event came.
    const rightClick = async (target) => {
      await act({ do: 'right', at: target.at() });
      if (!(await until(() => seen.some((s) => s.startsWith('contextmenu')), 30000))) {
        throw new Error(`the page saw no right click on ${target.name}`);
      }
      if (target.ownMenu) {
        if (!(await until(pageMenu, 10000))) throw new Error(`no menu of its own opened on ${target.name}`);
        escape();
        if (!(await until(() => !pageMenu(), 10000))) throw new Error(`the menu of ${target.name} stayed open`);
      }
    };
    // A left click on a menu button, which opens on the press; reports what the page saw.
    const pressMenuButton = async (after, button) => {
      const trigger = button.el();
      if (!trigger) throw new Error(`no ${button.name}`);
      await act({ do: 'left', at: center(trigger) });
      const wasClicked = !!(await until(() => clicked, 60000));
      // Opened on the press: by the time the click is here the menu has had its chance.
      const opened = !!(await until(() => trigger.getAttribute('aria-expanded') === 'true', 2000));
      r.presses.push({ after, on: button.name, clicked: wasClicked, opened, seen });
      if (opened) {
        escape();
        if (!(await until(() => trigger.getAttribute('aria-expanded') !== 'true', 10000))) throw new Error(`${button.name} stayed open`);
      }
    };
    const rightThenPress = async (target, button) => {
      await rightClick(target);
      await pressMenuButton(`a quick right click on ${target.name}`, button);
    };
    // The button released only once the page has the right click (and the view has asked for a menu).
    const heldRightThenPress = async (target, button) => {
      const at = target.at();
      await act({ do: 'right-down', at });
      if (!(await until(() => seen.some((s) => s.startsWith('contextmenu')), 30000))) {
        throw new Error(`the page saw no right press on ${target.name}`);
      }
      await act({ do: 'right-up', at });
      await pressMenuButton(`a right click on ${target.name} held until the page had it`, button);
    };

    // No editing menu has shown yet.
    await rightThenPress(targets.sidebar, brenmoor);

    // The palette's text field: its editing menu closed with Escape, then a left click in the field.
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Search')).click();
    const search = await until(() => document.querySelector('input[placeholder^="Jump to an agent"]'), 10000);
    if (!search) throw new Error('no palette');
    await act({ do: 'field-menu', at: center(search), key: 'Escape' });
    await act({ do: 'left', at: center(search) });
    await until(() => clicked, 60000);
    r.presses.push({ after: "the palette's editing menu closed with Escape", on: "the palette's text field", seen });
    escape();
    if (!(await until(() => !document.querySelector('input[placeholder^="Jump to an agent"]'), 10000))) throw new Error('the palette stayed open');

    await rightThenPress(targets.sidebar, brenmoor);
    await rightThenPress(targets.workspace, rowMore);
    await rightThenPress(targets.row, brenmoor);
    await rightThenPress(targets.heading, rowMore);
    await rightThenPress(targets.inbox, brenmoor);

    // New agent's Name field: its editing menu closed by choosing "Select All".
    document.querySelector('button[aria-label="New agent (Ctrl+Shift+N)"]').click();
    const name = await until(() => document.querySelector('[role=dialog] input#name'), 10000);
    if (!name) throw new Error('no New agent form');
    type(name, 'Probe name');
    name.setSelectionRange(name.value.length, name.value.length);
    await act({ do: 'field-menu', at: center(name), key: 'a' });
    r.entryChosen = !!(await until(() => name.selectionStart === 0 && name.selectionEnd === name.value.length, 10000));
    escape();
    if (!(await until(() => !document.querySelector('[role=dialog]'), 10000))) throw new Error('the New agent form stayed open');

    await rightThenPress(targets.row, rowMore);
    await rightThenPress(targets.sidebar, brenmoor);
    await rightThenPress(targets.workspace, brenmoor);
    await heldRightThenPress(targets.sidebar, rowMore);
  } catch (error) {
    r.error = String(error);
  }
  await invoke('probe_report', { results: r });
})();
