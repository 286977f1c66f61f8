import { state, useStore } from './state/store';

export function App() {
  useStore();
  return (
    <main id="app" className="flex h-screen flex-col items-center justify-center gap-3 bg-background text-foreground">
      <h1 className="text-2xl font-semibold tracking-tight">Brenmoor</h1>
      <p className="text-sm text-muted-foreground" data-testid="summary">
        {state.loaded ? `${state.projects.length} projects · ${state.sessions.size} agents` : 'Loading…'}
      </p>
      {state.missing.length > 0 && (
        <ul className="text-sm text-attention" data-testid="missing-providers">
          {state.missing.map((text) => (
            <li key={text}>{text}</li>
          ))}
        </ul>
      )}
    </main>
  );
}
