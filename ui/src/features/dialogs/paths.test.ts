import { describe, expect, it } from 'vitest';

import { lastComponent, nameAfterPick, projectFolderName, projectTarget } from './paths';

describe('projectFolderName', () => {
  it.each([
    ['  my:app? ', 'my-app-'],
    ['...', 'project'],
    ['   ', 'project'],
    ['a/b', 'a-b'],
    ['<x>|"y"*\\z', '-x---y---z'],
    ['tab\there\u001f', 'tab-here-'],
    ['del\u007fc1\u009fend', 'del-c1-end'],
    ['. .name. .', 'name'],
    ['v1.2', 'v1.2'],
    ['Ünïcode ok', 'Ünïcode ok'],
  ])('%j → %j', (name, folder) => {
    expect(projectFolderName(name)).toBe(folder);
  });
});

describe('projectTarget', () => {
  it.each([
    ['/home/me/src/', '  my:app? ', '/home/me/src/my-app-'],
    ['/home/me/src', 'my app', '/home/me/src/my app'],
    [' /home/me/src// ', 'x', '/home/me/src/x'],
    ['/', 'x', '/x'],
    // A backslash is an ordinary character of a folder name here, never a separator.
    ['c:\\src\\', 'x', 'c:\\src\\/x'],
    ['/tmp', '...', '/tmp/project'],
  ])('%j and %j → %j', (location, name, target) => {
    expect(projectTarget(location, name)).toBe(target);
  });

  it.each([
    ['', 'x'],
    ['  ', 'x'],
    ['/tmp', ''],
    ['/tmp', '   '],
  ])('none while %j or %j is blank', (location, name) => {
    expect(projectTarget(location, name)).toBeNull();
  });
});

describe('lastComponent', () => {
  it.each([
    ['/home/me/src/repo/', 'repo'],
    ['/home/me/src/repo', 'repo'],
    ['repo', 'repo'],
    ['/', ''],
    ['/a\\b', 'a\\b'],
  ])('%j → %j', (path, last) => {
    expect(lastComponent(path)).toBe(last);
  });
});

describe('nameAfterPick', () => {
  it.each([
    ['', '/home/me/src/repo/', 'repo'],
    ['  ', '/home/me/src/repo/', 'repo'],
    ['Mine', '/home/me/src/repo/', 'Mine'],
    [' typed ', '/home/me/src/repo', ' typed '],
  ])('name %j, picked %j → %j', (name, picked, result) => {
    expect(nameAfterPick(name, picked)).toBe(result);
  });
});
