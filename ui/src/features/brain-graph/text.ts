// Short texts of the brain's records: agents' names without their provider, first sentences and
// clipped labels.

const LONGEST_LABEL = 34;

// "bob (claude)" → "bob": when the name ends with ")", everything from the first "(" on goes,
// with the blanks right before it; then the ends are trimmed.
export function bareName(name: string | null | undefined): string {
  if (name == null) return '';
  let text = name;
  const open = text.indexOf('(');
  if (text.endsWith(')') && open >= 0) text = text.slice(0, open);
  return text.trim();
}

// The text up to the first white space that directly follows a ".".
export function firstSentence(body: string): string {
  const end = /\.\s/u.exec(body);
  return end ? body.slice(0, end.index + 1) : body;
}

// Texts longer than 34 characters keep their first 33 and "…".
export function clip(text: string): string {
  const chars = Array.from(text);
  return chars.length > LONGEST_LABEL ? `${chars.slice(0, LONGEST_LABEL - 1).join('')}…` : text;
}
