// Every key the page keeps in local storage, with the values each may hold. Reads and writes all
// go through here: a storage that throws, and a value outside the listed ones, read as absent; a
// write that fails is dropped.

const sessionId = /^[A-Za-z0-9_-]{1,64}$/;
const oneOf =
  (...values: string[]) =>
  (value: string) =>
    values.includes(value);

function isIdList(value: string): boolean {
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) && parsed.every((item) => typeof item === 'string');
  } catch {
    return false;
  }
}

const keys = {
  'vellicor.selected': (value: string) => sessionId.test(value),
  'vellicor.drawer': oneOf('open', 'closed'),
  'vellicor.projectParent': (value: string) => value.trim() === value && value !== '',
  'brenmoor.theme': oneOf('light', 'dark', 'system'),
  'brenmoor.compact': oneOf('1', '0'),
  'brenmoor.guide': oneOf('hidden'),
  'brenmoor.guide.inbox': oneOf('1'),
  'brenmoor.guide.brain': oneOf('1'),
  'brenmoor.closedGroups': isIdList,
  // Any stored value means the welcome has been seen.
  'brenmoor.launched': () => true,
} satisfies Record<string, (value: string) => boolean>;

export type StorageKey = keyof typeof keys;

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readKey(key: StorageKey): string | null {
  let value: string | null | undefined;
  try {
    value = storage()?.getItem(key);
  } catch {
    return null;
  }
  return typeof value === 'string' && keys[key](value) ? value : null;
}

export function writeKey(key: StorageKey, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Dropped: the page goes on with the value in memory.
  }
}

export function removeKey(key: StorageKey): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Dropped, as a failed write.
  }
}
