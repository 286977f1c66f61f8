// Two guards on the pointer's presses, installed once for the whole page.
//
// A right or middle click leaves every control as it was. The desktop window's web view takes the
// release of any button (its auxclick) for a click of a checkbox or radio button, and a label
// passes it on to its control as a click; a browser acts on the left button's alone. So the
// auxclick of such a control, or of anything inside a label, is cancelled, which keeps the control
// as it was. A right click's menu and a middle click's paste come from other events and stay.
//
// The second click of a double click never presses a control that its first click brought under
// the pointer. A click can re-render its control as another in the same place ("Check" becomes
// "Sign out", a dialog closes over a button): the second press of the double click would press the
// newcomer, which the user never saw. A press counts as such a second press when it comes within
// a double click's time and distance of the press before it and lands on another control than that
// press did; its click is dropped. The platform's own click count is not relied on: at the edge of
// its double-click time it counts the second press as a first one.

export type Press = { at: number; x: number; y: number; control: Element | null };

// A double click's reach: at most this long between its presses (the longest usual desktop
// setting), and at most this far apart.
export const doubleClickReach = { ms: 500, px: 8 };

// Whatever a click can act on; a press elsewhere lands on no control.
const controls = [
  'button',
  'a[href]',
  'input',
  'select',
  'textarea',
  'label',
  'summary',
  '[role=button]',
  '[role=link]',
  '[role=menuitem]',
  '[role=menuitemcheckbox]',
  '[role=menuitemradio]',
  '[role=option]',
  '[role=tab]',
  '[role=checkbox]',
  '[role=radio]',
  '[role=switch]',
].join(',');

export function controlAt(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(controls) : null;
}

// Whatever the web view activates on the release of any button: a checkbox, a radio button, and
// anything inside a label.
const activatedByAnyButton = 'label, input[type=checkbox], input[type=radio]';

// Whether an auxclick on `target` must be cancelled to leave a control as it was.
export function isAuxClickOnControl(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(activatedByAnyButton) !== null;
}

// Whether `press` is the second press of a double click whose first press, `before`, was on
// another control (or on none).
export function isSecondPressOnNewcomer(before: Press | undefined, press: Press, reach = doubleClickReach): boolean {
  if (!before || !press.control) return false;
  if (press.at - before.at > reach.ms) return false;
  if (Math.hypot(press.x - before.x, press.y - before.y) > reach.px) return false;
  return press.control !== before.control;
}

// Watches the pointer's presses on `target` (the page's window): cancels the auxclick of a control
// that the web view would act on, and drops the click of every second press on a newcomer before
// anything else sees it. Clicks from the keyboard (detail 0) and from script are never dropped.
export function guardPresses(target: Window = window, reach = doubleClickReach): () => void {
  let last: Press | undefined;
  let drop = false;
  const onPress = (e: PointerEvent) => {
    if (e.button !== 0) return;
    // The press's own time, as the platform stamped it: a busy page handles it late.
    const press = { at: e.timeStamp || performance.now(), x: e.clientX, y: e.clientY, control: controlAt(e.target) };
    drop = isSecondPressOnNewcomer(last, press, reach);
    last = press;
  };
  const onClick = (e: MouseEvent) => {
    if (!drop || !e.isTrusted || e.detail === 0) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  };
  const onAuxClick = (e: MouseEvent) => {
    if (isAuxClickOnControl(e.target)) e.preventDefault();
  };
  target.addEventListener('pointerdown', onPress, true);
  target.addEventListener('click', onClick, true);
  target.addEventListener('auxclick', onAuxClick, true);
  return () => {
    target.removeEventListener('pointerdown', onPress, true);
    target.removeEventListener('click', onClick, true);
    target.removeEventListener('auxclick', onAuxClick, true);
  };
}
