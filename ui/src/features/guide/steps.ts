// The two agent programs the guide helps to install, and whether each was found.
import { state, type Store } from '@/state/store';

export type AgentProgram = { id: 'claude' | 'codex'; name: string; note: string; command: string };

export const agentPrograms: AgentProgram[] = [
  {
    id: 'claude',
    name: 'Claude Code',
    note: 'Needs a Claude Pro, Max, Team or Console account.',
    command: 'npm install -g @anthropic-ai/claude-code',
  },
  { id: 'codex', name: 'Codex', note: 'Sign in with your ChatGPT account.', command: 'npm install -g @openai/codex' },
];

// Not found: a missing-provider warning names it in parentheses, or, with no warning at all, no
// listed provider's id contains its id (so a simulated "fake-claude" counts as Claude Code).
export function programMissing(id: string, store: Store = state): boolean {
  if (store.missing.length > 0) return store.missing.some((warning) => warning.toLowerCase().includes(`(${id})`));
  return !store.providers.some((provider) => provider.id.includes(id));
}
