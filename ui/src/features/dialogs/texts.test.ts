import { describe, expect, it } from 'vitest';

import { deleteAgentDescription, deletedToast, deleteProjectDescription, reviewerToast } from './texts';

describe('delete dialog texts', () => {
  it.each([
    [0, 'This ends its terminal and removes it from Brenmoor. Its sign-in profile and the project brain are not touched.'],
    [
      1,
      'This ends its terminal and removes it from Brenmoor. Its 1 waiting request will expire without being approved. Its sign-in profile and the project brain are not touched.',
    ],
    [
      2,
      'This ends its terminal and removes it from Brenmoor. Its 2 waiting requests will expire without being approved. Its sign-in profile and the project brain are not touched.',
    ],
  ])('agent with %i waiting', (waiting, text) => {
    expect(deleteAgentDescription(waiting)).toBe(text);
  });

  const tail = '. The project folder and its Git history stay on disk, and sign-in profiles are not touched.';
  it.each([
    [0, 0, 0, 'This forgets its tasks, notes and handoffs in the project brain'],
    [1, 0, 0, 'This ends and removes its 1 agent, forgets its tasks, notes and handoffs in the project brain'],
    [
      3,
      2,
      1,
      'This ends and removes its 3 agents (2 running), lets its 1 waiting request expire without approval, forgets its tasks, notes and handoffs in the project brain',
    ],
    [2, 0, 4, 'This ends and removes its 2 agents, lets its 4 waiting requests expire without approval, forgets its tasks, notes and handoffs in the project brain'],
  ])('project with %i agents, %i running, %i waiting', (agents, running, waiting, text) => {
    expect(deleteProjectDescription(agents, running, waiting)).toBe(text + tail);
  });

  it('toasts', () => {
    expect(deletedToast('parser', [])).toBe('parser deleted.');
    expect(deletedToast('parser', ['Kept a.', 'Kept b.'])).toBe('parser deleted. Kept a. Kept b.');
    expect(reviewerToast('Ada', 'parser')).toBe('Ada now reviews every handoff in parser.');
    expect(reviewerToast(null, 'parser')).toBe('Review mode is off for parser.');
  });
});
