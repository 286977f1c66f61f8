// Something loaded on demand (code, a font face), at most once at a time: `load` starts the loading
// or joins the one under way, `current` is what has loaded (null before); a failed load is tried
// again by the next call.
export type LoadOnce<T> = { load: () => Promise<T>; current: () => T | null };

export function loadOnce<T>(fetch: () => Promise<T>): LoadOnce<T> {
  let loaded: T | null = null;
  let loading: Promise<T> | null = null;
  const load = () => {
    loading ??= fetch().then(
      (value) => (loaded = value),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  return { load, current: () => loaded };
}
