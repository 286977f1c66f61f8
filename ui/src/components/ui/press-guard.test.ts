import { describe, expect, it } from 'vitest';

import { isSecondPressOnNewcomer, type Press } from './press-guard';

// Two controls of the page, told apart by identity alone.
const check = {} as Element;
const signOut = {} as Element;
const first: Press = { at: 1000, x: 100, y: 50, control: check };

describe('a press after a press', () => {
  it.each<[string, Partial<Press>, boolean]>([
    ['150 ms later on the control that replaced the first one', { at: 1150, control: signOut }, true],
    ['400 ms later on that control', { at: 1400, control: signOut }, true],
    ['at the edge of the reach, 500 ms later', { at: 1500, control: signOut }, true],
    ['later than a double click reaches', { at: 1501, control: signOut }, false],
    ['a few pixels off, as a hand moves', { at: 1150, x: 105, y: 54, control: signOut }, true],
    ['farther away than a double click reaches', { at: 1150, x: 109, control: signOut }, false],
    ['on the same control: its own double click', { at: 1150, control: check }, false],
    ['on no control', { at: 1150, control: null }, false],
  ])('%s: dropped %s', (_, over, dropped) => {
    expect(isSecondPressOnNewcomer(first, { ...first, ...over })).toBe(dropped);
  });

  it('after a first press on no control, a press on a control that came there is dropped', () => {
    expect(isSecondPressOnNewcomer({ ...first, control: null }, { ...first, at: 1200 })).toBe(true);
  });

  it('a first press is never dropped', () => {
    expect(isSecondPressOnNewcomer(undefined, first)).toBe(false);
  });

  it('takes its reach as a parameter', () => {
    expect(isSecondPressOnNewcomer(first, { ...first, at: 1300, control: signOut }, { ms: 200, px: 8 })).toBe(false);
  });
});
