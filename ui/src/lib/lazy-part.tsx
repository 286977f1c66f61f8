// A component whose code is loaded on demand. Until its code is there it renders as a React.lazy
// component (suspending to the nearest Suspense fallback); once loaded, by a render or by
// `preload`, it renders the loaded component directly, so a part preloaded in time never suspends.
import { lazy, type ComponentType } from 'react';

import { loadOnce } from './load-once';

export type LazyPart<P extends object> = ComponentType<P> & { preload: () => Promise<ComponentType<P>> };

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  const code = loadOnce(load);
  const Lazy = lazy(() => code.load().then((component) => ({ default: component })));
  function Part(props: P) {
    const Component = (code.current() ?? Lazy) as ComponentType<P>;
    return <Component {...props} />;
  }
  return Object.assign(Part, { preload: code.load });
}
