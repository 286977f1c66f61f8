import { describe, expect, it } from 'vitest';

import { toastBottom } from './toast';

const view = { width: 1000, height: 600 };
// A panel across the middle of the window whose bottom edge lies 40 px above the window's.
const low = { top: 440, bottom: 560, left: 200, right: 800 };

describe('toastBottom', () => {
  it.each([
    { name: 'no panel', panels: [], bottom: 24 },
    { name: 'a panel under the toast', panels: [low], bottom: 600 - 440 + 8 },
    { name: 'a panel beside the toast', panels: [{ ...low, left: 0, right: 300 }], bottom: 24 },
    { name: 'a panel above the toast', panels: [{ top: 100, bottom: 400, left: 0, right: 1000 }], bottom: 24 },
    { name: 'a panel in a hidden tile', panels: [{ top: 0, bottom: 0, left: 0, right: 0 }], bottom: 24 },
    { name: 'two panels one over the other', panels: [low, { top: 300, bottom: 420, left: 450, right: 900 }], bottom: 600 - 300 + 8 },
    { name: 'a panel reaching the top', panels: [{ top: 5, bottom: 560, left: 0, right: 1000 }], bottom: 600 - 36 - 8 },
  ])('$name', ({ panels, bottom }) => {
    expect(toastBottom(300, 36, panels, view)).toBe(bottom);
  });
});
