// The arrival effect of a focus request: a ring on the element that arrived and, given where the
// user clicked, a box that flies from there to it.
import type { Rect } from '@/state/store';
import { reducedMotion } from '@/state/theme';

const LANDED_MS = 1400;
const FLIGHT_MS = 300;
const TRACE_MAX_HEIGHT = 160;
const EASING = 'cubic-bezier(0.2, 0.8, 0.2, 1)';

const landedTimers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

export function playLanded(el: HTMLElement, origin: Rect | null): void {
  el.classList.remove('landed');
  void el.offsetWidth;
  el.classList.add('landed');
  clearTimeout(landedTimers.get(el));
  landedTimers.set(
    el,
    setTimeout(() => el.classList.remove('landed'), LANDED_MS),
  );

  if (!origin || reducedMotion()) return;
  const to = el.getBoundingClientRect();
  if (to.width === 0) return;

  const trace = document.createElement('div');
  trace.className = 'trace';
  trace.setAttribute('aria-hidden', 'true');
  Object.assign(trace.style, {
    left: `${origin.left}px`,
    top: `${origin.top}px`,
    width: `${origin.width}px`,
    height: `${origin.height}px`,
  });
  document.body.append(trace);
  const moved = `translate(${to.left - origin.left}px, ${to.top - origin.top}px)`;
  const size = { width: `${to.width}px`, height: `${Math.min(to.height, TRACE_MAX_HEIGHT)}px` };
  const flight = trace.animate(
    [
      { transform: 'translate(0, 0)', width: `${origin.width}px`, height: `${origin.height}px`, opacity: 1 },
      { transform: moved, ...size, opacity: 1, offset: 0.8 },
      { transform: moved, ...size, opacity: 0 },
    ],
    { duration: FLIGHT_MS, easing: EASING, fill: 'forwards' },
  );
  const done = () => trace.remove();
  flight.onfinish = done;
  flight.oncancel = done;
}
