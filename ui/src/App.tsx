import { TilingArea } from './features/workspace/tiling-area';
import { state, useStore } from './state/store';

export function App() {
  useStore();
  return (
    <div id="app" className="flex h-screen flex-col bg-background text-foreground">
      <header className="flex shrink-0 items-center gap-3 px-3 py-2">
        <h1 className="text-sm font-semibold tracking-tight">Brenmoor</h1>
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
      </header>
      <main id="main" aria-label="Terminals" className="flex min-h-0 flex-1 flex-col">
        <TilingArea />
      </main>
    </div>
  );
}
