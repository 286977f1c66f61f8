import { describe, expect, it } from 'vitest';

import { classifyProblem, hiddenLines, requestSummary, type ProblemPane, type SummaryRequest } from './problem';

const pane = (over: Partial<ProblemPane>): ProblemPane => ({ title: 'Claude', alive: false, ...over });

describe('classifyProblem', () => {
  it.each([
    { why: 'alive', p: pane({ alive: true, exit: 1, error: 'boom' }), lines: 'not found', title: null },
    { why: 'exit 0, no error', p: pane({ exit: 0 }), lines: 'rate limit', title: null },
    { why: 'no exit code, no error', p: pane({}), lines: 'rate limit', title: null },
    { why: 'Ctrl+C before any pattern', p: pane({ exit: 130, error: 'x' }), lines: 'bash: claude: command not found', title: 'Claude was stopped' },
    { why: 'not found in the error text', p: pane({ error: 'spawn claude ENOENT' }), lines: '', title: "Couldn't find the Claude Code command" },
    { why: 'isolation', p: pane({ exit: 1 }), lines: "Can't verify the profile", title: "This sign-in profile can't be used" },
    { why: 'sign in inside a word', p: pane({ exit: 1 }), lines: 'designing the schema', title: 'Sign-in needed' },
    { why: '401', p: pane({ exit: 1 }), lines: 'HTTP 401', title: 'Sign-in needed' },
    { why: '429 inside a number', p: pane({ exit: 1 }), lines: 'request 44290 failed', title: 'Usage limit reached' },
    { why: 'network', p: pane({ exit: 1 }), lines: 'getaddrinfo EAI_AGAIN', title: "Couldn't reach the provider" },
    { why: 'the dot does not cross a line', p: pane({ exit: 2 }), lines: 'sign\nin', title: 'Claude stopped unexpectedly' },
    { why: 'error text of its own', p: pane({ error: 'Error:   boom' }), lines: '', title: "Claude couldn't start" },
    { why: 'otherwise', p: pane({ exit: 2 }), lines: 'done', title: 'Claude stopped unexpectedly' },
  ])('$why → $title', ({ p, lines, title }) => {
    expect(classifyProblem(p, lines, 'Claude Code')?.title ?? null).toBe(title);
  });

  it('writes the bodies the rules give', () => {
    expect(classifyProblem(pane({ exit: 130 }), '')?.body).toBe("It was interrupted with Ctrl+C. Start it again when you're ready.");
    expect(classifyProblem(pane({ error: 'Error:   boom Went Wrong' }), '')?.body).toBe('boom Went Wrong');
    expect(classifyProblem(pane({ exit: 7 }), 'plain')?.body).toBe(
      'The process ended with exit code 7. The last lines it printed are in the log.',
    );
    expect(classifyProblem(pane({ exit: 1 }), 'no such file', '')?.title).toBe("Couldn't find the provider command");
  });
});

describe('requestSummary', () => {
  const req = (kind: SummaryRequest['kind'], action: string, title = ''): SummaryRequest => ({ kind, action, title });
  it.each([
    { r: req('file_change', 'diff --git a/x b/x\n--- a/src/old.ts\n+++ b/src/a.ts\n@@'), out: 'change src/a.ts' },
    { r: req('file_change', '--- a/src/old.ts\n+++ /dev/null'), out: 'change src/old.ts' },
    { r: req('file_change', 'rewrite everything', 'Refactor'), out: 'change files (Refactor)' },
    { r: req('file_change', 'rewrite everything'), out: 'change files' },
    { r: req('question', 'Which one?\nA or B'), out: 'Which one?' },
    { r: req('command', 'npm test\nnpm run build'), out: 'npm test' },
    { r: req('command', '\nrm -rf build', 'Clean the build'), out: 'Clean the build' },
  ])('$out', ({ r, out }) => {
    expect(requestSummary(r)).toBe(out);
  });

  it.each([
    { r: req('command', 'npm test'), n: 0 },
    { r: req('command', 'a\nb\n\nc\nd'), n: 3 },
    { r: req('command', '\nrm -rf build', 'Clean'), n: 1 },
    { r: req('file_change', '--- a/x\n+++ b/x'), n: 0 },
  ])('hides $n lines of $r.action', ({ r, n }) => {
    expect(hiddenLines(r)).toBe(n);
  });
});
