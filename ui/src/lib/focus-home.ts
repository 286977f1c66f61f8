// An element that keeps the focus when the control focused inside it goes away in a re-render (a
// row whose buttons change with its state): the focus moves to the element itself instead of
// falling to the page, or to the dialog around it. The element needs a tabIndex of -1.
import { useLayoutEffect, useRef, type FocusEvent } from 'react';

export function useFocusHome<T extends HTMLElement>() {
  const home = useRef<T>(null);
  const last = useRef<EventTarget | null>(null);
  // Runs as the render lands, before a dialog's focus trap hears of the removal.
  useLayoutEffect(() => {
    const gone = last.current instanceof Element && !last.current.isConnected;
    const fallen = document.activeElement === null || document.activeElement === document.body;
    if (gone && fallen) home.current?.focus();
  });
  return {
    ref: home,
    onFocus: (e: FocusEvent) => {
      last.current = e.target;
    },
  };
}
