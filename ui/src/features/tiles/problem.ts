// What the tiles say about a request and about an agent that ended badly.
import type { Approval } from '@/ipc/types';

export type Problem = { title: string; body: string };

export type ProblemPane = { title: string; alive: boolean; exit?: number | null; error?: string };

// Interrupted with Ctrl+C: 128 + SIGINT.
const INTERRUPTED = 130;

const rules: { pattern: RegExp; problem: (pane: ProblemPane, providerName: string) => Problem }[] = [
  {
    pattern: /not found|cannot find|no such file|is not recognized|enoent/,
    problem: (_pane, name) => ({
      title: `Couldn't find the ${name || 'provider'} command`,
      body: 'Brenmoor looks on PATH and in the usual install folders. Install the CLI, or reinstall it, then start the agent again.',
    }),
  },
  {
    pattern: /isolation|unsupported|can't verify|cannot verify/,
    problem: () => ({
      title: "This sign-in profile can't be used",
      body: "Brenmoor couldn't confirm the profile keeps its own sign-in, so it won't start an agent with it. Open Sign-ins to check the profile.",
    }),
  },
  {
    pattern: /sign.?in|signed out|log ?in|not logged|unauthori[sz]ed|401|invalid api key|authentication/,
    problem: () => ({
      title: 'Sign-in needed',
      body: "The provider says this profile isn't signed in, or its sign-in expired. Use Sign-ins to sign in again with the provider's own sign-in.",
    }),
  },
  {
    pattern: /rate.?limit|usage limit|429|quota|too many requests/,
    problem: () => ({
      title: 'Usage limit reached',
      body: 'The provider says this account has hit a limit. Brenmoor never switches accounts for you. Wait for the limit to reset, or check your plan.',
    }),
  },
  {
    pattern: /enotfound|econnrefused|etimedout|network|getaddrinfo|could not resolve|offline/,
    problem: () => ({
      title: "Couldn't reach the provider",
      body: 'The network request failed. Check your connection or proxy, then start the agent again.',
    }),
  },
];

// The first rule that applies to the pane's error text and the last lines its terminal printed.
export function classifyProblem(pane: ProblemPane, lines: string, providerName = ''): Problem | null {
  const error = pane.error ?? '';
  const code = pane.exit ?? null;
  if (pane.alive || (!error && (code === null || code === 0))) return null;
  if (code === INTERRUPTED) {
    return { title: `${pane.title} was stopped`, body: "It was interrupted with Ctrl+C. Start it again when you're ready." };
  }
  const text = `${error}\n${lines}`.toLowerCase();
  for (const rule of rules) if (rule.pattern.test(text)) return rule.problem(pane, providerName);
  if (error) return { title: `${pane.title} couldn't start`, body: error.replace(/^Error:\s*/, '') };
  return {
    title: `${pane.title} stopped unexpectedly`,
    body: `The process ended with exit code ${code}. The last lines it printed are in the log.`,
  };
}

const firstLine = (text: string) => text.split('\n')[0].replace(/\r$/, '');

function firstCapture(action: string, pattern: RegExp): string | undefined {
  for (const line of action.split('\n')) {
    const m = pattern.exec(line.replace(/\r$/, ''));
    if (m) return m[1];
  }
  return undefined;
}

export type SummaryRequest = Pick<Approval, 'kind' | 'title' | 'action'>;

// One line for the band.
export function requestSummary(request: SummaryRequest): string {
  const action = request.action ?? '';
  if (request.kind === 'file_change') {
    const path = firstCapture(action, /^\+\+\+ b\/(.+)$/) ?? firstCapture(action, /^--- a\/(.+)$/);
    if (path !== undefined) return `change ${path}`;
    return request.title ? `change files (${request.title})` : 'change files';
  }
  const first = firstLine(action);
  if (request.kind === 'question') return first;
  return first || (request.title ?? '');
}

// How many lines of the action the band's one line leaves out (blank lines not counted), so that
// a one-click decision never looks like it covers the first line alone.
export function hiddenLines(request: SummaryRequest): number {
  if (request.kind === 'file_change') return 0;
  const lines = (request.action ?? '').split('\n');
  const shown = lines[0].trim() ? 1 : 0;
  return lines.filter((line) => line.trim()).length - shown;
}
