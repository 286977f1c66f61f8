import { state, useStore } from './store';

export function App() {
  useStore();
  return (
    <main id="app" className="flex h-screen flex-col items-center justify-center gap-3 bg-neutral-950 text-neutral-100">
      <h1 className="text-2xl font-semibold tracking-tight">Brenmoor</h1>
      <p className="text-sm text-neutral-400" data-testid="summary">
        {state.loaded
          ? `${state.projects.length} projects · ${state.sessions.length} agents`
          : 'Loading…'}
      </p>
      {state.missingProviders.length > 0 && (
        <ul className="text-sm text-amber-400" data-testid="missing-providers">
          {state.missingProviders.map((text) => (
            <li key={text}>{text}</li>
          ))}
        </ul>
      )}
    </main>
  );
}
