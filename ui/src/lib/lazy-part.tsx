// A component whose code is loaded on demand. Until its code is there it renders as a React.lazy
// component (suspending to the nearest Suspense fallback); once loaded, by a render or by
// `preload`, it renders the loaded component directly, so a part preloaded in time never suspends.
import { lazy, type ComponentType } from 'react';

export type LazyPart<P extends object> = ComponentType<P> & { preload: () => Promise<ComponentType<P>> };

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    loading ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Part(props: P) {
    const Component = (loaded ?? Lazy) as ComponentType<P>;
    return <Component {...props} />;
  }
  return Object.assign(Part, { preload });
}
