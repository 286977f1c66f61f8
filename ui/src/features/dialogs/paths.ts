// The folder names and paths the project form shows.

// The folder a new project gets, by the same rule the create-project command uses: the characters
// a folder name must not hold and the control characters (DEL and the C1 set too, as the command
// replaces them) become hyphens, dots and blanks at either end go.
export function projectFolderName(name: string): string {
  const replaced = name.trim().replace(/[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/g, '-');
  const cut = replaced.replace(/^[. ]+/, '').replace(/[. ]+$/, '');
  return cut === '' ? 'project' : cut;
}

// The folder the command will make under `location` for `name`, or nothing while either is blank.
export function projectTarget(location: string, name: string): string | null {
  const parent = location.trim();
  if (parent === '' || name.trim() === '') return null;
  return `${parent.replace(/\/+$/, '')}/${projectFolderName(name)}`;
}

// The last non-empty part of a folder path ("" when there is none).
export function lastComponent(path: string): string {
  const parts = path.split('/').filter((part) => part !== '');
  return parts.length > 0 ? parts[parts.length - 1] : '';
}

// The name once a repository folder was picked: a blank name takes the folder's own, a typed one
// stays.
export function nameAfterPick(name: string, picked: string): string {
  return name.trim() === '' ? lastComponent(picked) : name;
}
