import { afterEach, expect, it, vi } from 'vitest';

const scope = globalThis as { __VELLICOR_NATIVE__?: object };
afterEach(() => {
  delete scope.__VELLICOR_NATIVE__;
});

// Each argument object as the native side receives it: its JSON text, keys in the order sent.
it('sends every argument object with its keys in the order of the command table', async () => {
  const sent: string[] = [];
  const channel = { id: 3, onmessage: () => {}, toJSON: () => '__CHANNEL__:3' };
  scope.__VELLICOR_NATIVE__ = {
    core: {
      invoke: (cmd: string, args: object) => {
        sent.push(`${cmd} ${JSON.stringify(args)}`);
        return Promise.resolve(null);
      },
      Channel: class {},
    },
    event: { listen: () => Promise.resolve(() => {}) },
  };
  vi.resetModules();
  const { commands: c } = await import('./commands');
  await Promise.all([
    c.snapshot(),
    c.output('s1'),
    c.brain('p1'),
    c.resolve('r1', { answer: 'yes' }),
    c.uiReady(),
    c.termOpenAgent('s1', 80, 24, channel),
    c.termOpenShell('shell-1', null, 80, 24, channel),
    c.termOpenSignIn('claude-0a1b2c3d', 80, 24, channel),
    c.termWrite('s1', 'ls\r'),
    c.termResize('s1', 100, 30),
    c.termClose('s1'),
    c.termList(),
    c.termAttach('s1', channel),
    c.openUrl('https://example.org'),
    c.clipboardReadText('primary'),
    c.clipboardWriteText('clipboard', 'ls -l'),
    c.createProject('app', '/home/you/src'),
    c.addProject('repo', '/home/you/src/repo'),
    c.createSession({
      use_worktree: true,
      branch: '',
      profile_id: 'claude-0a1b2c3d',
      project_id: 'p1',
      provider: 'claude',
      name: 'Fixer',
    }),
    c.addProfile('codex', 'Work'),
    c.checkProfile('codex-01234567'),
    c.signOut('codex-01234567'),
    c.deleteSession('s1', false),
    c.deleteProject('p1', true),
    c.setReviewer('p1', null),
    c.addTask('p1', 'Write tests'),
    c.updateCheck(),
    c.updateInstall(),
  ]);
  expect(sent).toEqual([
    'snapshot {}',
    'output {"id":"s1","from":0,"count":5000}',
    'brain {"projectId":"p1"}',
    'resolve {"approvalId":"r1","decision":{"answer":"yes"}}',
    'ui_ready {}',
    'term_open_agent {"id":"s1","cols":80,"rows":24,"onData":"__CHANNEL__:3"}',
    'term_open_shell {"id":"shell-1","projectId":null,"cols":80,"rows":24,"onData":"__CHANNEL__:3"}',
    'term_open_sign_in {"profileId":"claude-0a1b2c3d","cols":80,"rows":24,"onData":"__CHANNEL__:3"}',
    'term_write {"id":"s1","data":"ls\\r"}',
    'term_resize {"id":"s1","cols":100,"rows":30}',
    'term_close {"id":"s1"}',
    'term_list {}',
    'term_attach {"id":"s1","onData":"__CHANNEL__:3"}',
    'open_url {"url":"https://example.org"}',
    'clipboard_read_text {"selection":"primary"}',
    'clipboard_write_text {"selection":"clipboard","text":"ls -l"}',
    'create_project {"name":"app","parent":"/home/you/src"}',
    'add_project {"name":"repo","path":"/home/you/src/repo"}',
    'create_session {"spec":{"id":"","name":"Fixer","provider":"claude","project_id":"p1","profile_id":"claude-0a1b2c3d","branch":"","use_worktree":true,"initial_prompt":null}}',
    'add_profile {"provider":"codex","label":"Work"}',
    'check_profile {"id":"codex-01234567"}',
    'sign_out {"id":"codex-01234567"}',
    'delete_session {"id":"s1","removeWorktree":false}',
    'delete_project {"id":"p1","removeWorktrees":true}',
    'set_reviewer {"projectId":"p1","reviewer":null}',
    'add_task {"projectId":"p1","title":"Write tests","detail":""}',
    'update_check {}',
    'update_install {}',
  ]);
});
