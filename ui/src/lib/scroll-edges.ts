// A sign that a list goes on past what shows: the scrolling element carries `data-more-above` and
// `data-more-below` while content lies beyond that edge, and the class "scroll-fade" fades that
// edge out (index.css).
import { useCallback, useEffect, useRef } from 'react';

// Less than this past an edge counts as none (rounding of fractional sizes).
const SLACK = 1;

export function markScrollEdges(el: HTMLElement): void {
  const above = el.scrollTop > SLACK;
  const below = el.scrollHeight - el.clientHeight - el.scrollTop > SLACK;
  el.toggleAttribute('data-more-above', above);
  el.toggleAttribute('data-more-below', below);
}

// A ref for the scrolling element. The marks follow its scrolling, its size and its content's size.
export function useScrollEdges<T extends HTMLElement>(): (el: T | null) => void {
  const cleanup = useRef<(() => void) | null>(null);
  useEffect(() => () => cleanup.current?.(), []);
  return useCallback((el: T | null) => {
    cleanup.current?.();
    cleanup.current = null;
    if (!el) return;
    const mark = () => markScrollEdges(el);
    const sizes = new ResizeObserver(mark);
    sizes.observe(el);
    const watchContent = () => {
      sizes.disconnect();
      sizes.observe(el);
      for (const child of el.children) sizes.observe(child);
    };
    // Rows come and go; their sizes count too.
    const rows = new MutationObserver(() => {
      watchContent();
      mark();
    });
    rows.observe(el, { childList: true, subtree: true });
    watchContent();
    el.addEventListener('scroll', mark, { passive: true });
    mark();
    cleanup.current = () => {
      sizes.disconnect();
      rows.disconnect();
      el.removeEventListener('scroll', mark);
    };
  }, []);
}
