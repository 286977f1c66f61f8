// The item the keyboard is on, in every list, menu and the palette: the dark theme shows it as
// plainly as the light theme does. Plainness is the step in lightness (CIE L*) between the item's
// ground and the surface it lies on.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';

import { preview, previewSuite, profile, session } from './preview-data';

const { suite, load } = previewSuite();

// The lightness step between an item's ground (laid over the surface under it, as the page paints
// it) and that surface.
function lightnessStep(item: Locator): Promise<number> {
  return item.evaluate((el) => {
    const paint = document.createElement('canvas').getContext('2d', { willReadFrequently: true })!;
    let surface = el.parentElement;
    while (surface && getComputedStyle(surface).backgroundColor.match(/^rgba\(.*, 0\)$|transparent/)) surface = surface.parentElement;
    const lightness = (ground: string[]) => {
      paint.clearRect(0, 0, 1, 1);
      for (const colour of ground) {
        paint.fillStyle = colour;
        paint.fillRect(0, 0, 1, 1);
      }
      const [r, g, b] = [...paint.getImageData(0, 0, 1, 1).data].map((v) => {
        const c = v / 255;
        return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      const y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      return y > 216 / 24389 ? 116 * Math.cbrt(y) - 16 : (24389 / 27) * y;
    };
    const under = getComputedStyle(surface!).backgroundColor;
    return lightness([under, getComputedStyle(el).backgroundColor]) - lightness([under]);
  });
}

type Place = { what: string; open: (p: Page) => Promise<Locator> };

const dialog = (p: Page) => p.getByRole('dialog');

// Focuses `control`, presses `keys` and waits until `item` is the one the keyboard is on.
async function byKeys(p: Page, control: Locator, keys: string[], item: Locator, text: string): Promise<Locator> {
  await control.focus();
  for (const key of keys) await p.keyboard.press(key);
  await expect.poll(() => item.textContent()).toBe(text);
  return item;
}

const places: Place[] = [
  {
    what: 'a list',
    open: async (p) => {
      await p.keyboard.press('Control+Shift+N');
      const item = p.locator('[data-slot=select-content] [data-highlighted]');
      return byKeys(p, dialog(p).locator('#provider'), ['Enter', 'ArrowDown'], item, 'Codex');
    },
  },
  {
    what: 'the application menu',
    open: (p) =>
      byKeys(
        p,
        p.getByRole('button', { name: 'Brenmoor menu: sign-ins and settings' }),
        ['Enter', 'ArrowDown'],
        p.locator('[data-slot=dropdown-menu-content] [role^=menuitem]:focus'),
        'New project…',
      ),
  },
  {
    what: "a row menu's delete entry",
    open: async (p) => {
      await p.locator('li[data-session="a"]').click({ button: 'right' });
      const item = p.getByRole('menuitem', { name: 'Delete agent…' });
      return byKeys(p, item, [], p.locator('[role=menuitem]:focus'), 'Delete agent…');
    },
  },
  {
    what: 'the palette',
    open: async (p) => {
      await p.keyboard.press('Control+Shift+K');
      const item = p.locator('[cmdk-item][data-selected=true]');
      return byKeys(p, p.getByPlaceholder('Jump to an agent or run a command…'), ['ArrowDown'], item, 'New shellCtrlShiftEnter');
    },
  },
];

describe('the current item', () => {
  it.each(places)('stands out in the dark theme as in the light one: $what', async ({ open }) => {
    const step: Record<string, number> = {};
    for (const theme of ['light', 'dark']) {
      const p = await suite.context.newPage();
      await preview(
        p,
        {
          providers: [
            { id: 'claude', name: 'Claude Code', fake: false },
            { id: 'codex', name: 'Codex', fake: false },
          ],
          profiles: [profile],
          sessions: [session('a')],
        },
        { 'brenmoor.theme': theme },
      );
      await load(p);
      step[theme] = Math.abs(await lightnessStep(await open(p)));
      await p.close();
    }
    expect(step.dark).toBeGreaterThanOrEqual(step.light);
  });
});
