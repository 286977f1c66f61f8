import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './App';
import { emit, invoke } from './bridge';
import './index.css';
import { startUp } from './startup';
import { applySnapshot, state } from './store';

declare global {
  interface Window {
    __vellicor?: { emit: typeof emit; state: typeof state };
  }
}

window.__vellicor = { emit, state };

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

void startUp({ invoke, applySnapshot }).catch(() => {});
