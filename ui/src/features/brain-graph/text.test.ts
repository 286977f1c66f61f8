import { describe, expect, it } from 'vitest';

import { bareName, clip, firstSentence } from './text';

describe('bareName', () => {
  it.each([
    { name: 'bob (claude)', bare: 'bob' },
    { name: 'Alice (a) (b)', bare: 'Alice' },
    { name: 'fix (later) now', bare: 'fix (later) now' },
    { name: 'smile)', bare: 'smile)' },
    { name: '(claude)', bare: '' },
    { name: null, bare: '' },
  ])('$name → "$bare"', ({ name, bare }) => {
    expect(bareName(name)).toBe(bare);
  });
});

describe('firstSentence', () => {
  it.each([
    { body: 'Use v2.0 now. Then more.', first: 'Use v2.0 now.' },
    { body: 'Ends here.\nNext line.', first: 'Ends here.' },
    { body: 'No stop at all', first: 'No stop at all' },
    { body: 'Trailing stop.', first: 'Trailing stop.' },
  ])('$body → $first', ({ body, first }) => {
    expect(firstSentence(body)).toBe(first);
  });
});

describe('clip', () => {
  it('keeps 34 characters and cuts 35 to 33 and "…", counting characters rather than code units', () => {
    expect(clip('a'.repeat(34))).toBe('a'.repeat(34));
    expect(clip('a'.repeat(35))).toBe(`${'a'.repeat(33)}…`);
    expect(clip('😀'.repeat(34))).toBe('😀'.repeat(34));
    expect(clip('😀'.repeat(35))).toBe(`${'😀'.repeat(33)}…`);
  });
});
