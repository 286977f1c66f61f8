// The sentences of the delete and review dialogs that depend on counts and names.

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;

export function deleteAgentDescription(waiting: number): string {
  let text = 'This ends its terminal and removes it from Brenmoor.';
  if (waiting > 0) text += ` Its ${plural(waiting, 'waiting request')} will expire without being approved.`;
  return `${text} Its sign-in profile and the project brain are not touched.`;
}

export function deleteProjectDescription(agents: number, running: number, waiting: number): string {
  const clauses: string[] = [];
  if (agents > 0) clauses.push(`ends and removes its ${plural(agents, 'agent')}${running > 0 ? ` (${running} running)` : ''}`);
  if (waiting > 0) clauses.push(`lets its ${plural(waiting, 'waiting request')} expire without approval`);
  clauses.push('forgets its tasks, notes and handoffs in the project brain');
  return `This ${clauses.join(', ')}. The project folder and its Git history stay on disk, and sign-in profiles are not touched.`;
}

// The toast after a deletion, with what the command noted.
export function deletedToast(name: string, notes: string[]): string {
  return notes.length > 0 ? `${name} deleted. ${notes.join(' ')}` : `${name} deleted.`;
}

export function reviewerToast(reviewer: string | null, project: string): string {
  return reviewer ? `${reviewer} now reviews every handoff in ${project}.` : `Review mode is off for ${project}.`;
}
