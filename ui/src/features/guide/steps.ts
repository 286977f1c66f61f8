// The two agent programs the guide helps to install, and whether each was found.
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

export { programMissing } from '@/state/guide';
