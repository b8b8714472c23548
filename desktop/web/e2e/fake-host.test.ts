// The scripted host, run in node: it answers every command of the manifest
// and refuses a call that does not fit it with the desktop's own texts, so a
// page that sends a wrong key fails the flows as it would fail the window.

import fs from 'node:fs';
import { describe, expect, it } from 'vitest';
import { answers, installFakeHost, type HostWindow } from './fake-host';
import type { Manifest } from './manifest';
import { config, project } from './fixtures';

const manifest = JSON.parse(fs.readFileSync(new URL('../commands.json', import.meta.url), 'utf8')) as Manifest;

function host() {
  const win: HostWindow = {};
  const p = project(1, 'svc');
  const fake = installFakeHost(win, { projects: [p], configs: { [p.id]: [config(p.id, 'c1', 'local')] } }, manifest);
  const send = async (cmd: string, args: unknown) => {
    const text = (await win.webkit!.messageHandlers!.quorvane!.postMessage(JSON.stringify({ cmd, args }))) as string;
    return JSON.parse(text) as { ok: boolean; data?: unknown; error?: string };
  };
  return { fake, send, id: p.id };
}

it('answers exactly the commands of the manifest', () => {
  const names = Object.keys(answers(host().fake)).sort();
  expect(names).toEqual(manifest.commands.map((c) => c.name).sort());
});

describe('a call that does not fit the manifest', () => {
  const bad = (key: string, cmd: string, inner: string) => `invalid args \`${key}\` for command \`${cmd}\`: ${inner}`;
  it.each<[string, unknown, string]>([
    ['nope', {}, 'Command nope not found'],
    ['rename_group', { name: 'x' }, bad('groupId', 'rename_group', 'command rename_group missing required key groupId')],
    // The first key that cannot be had decides.
    ['rename_group', {}, bad('groupId', 'rename_group', 'command rename_group missing required key groupId')],
    ['add_project', null, bad('path', 'add_project', 'command add_project missing required key path')],
    ['add_project', ['/a'], bad('path', 'add_project', 'command add_project missing required key path')],
    ['add_project', { path: null }, bad('path', 'add_project', 'invalid type: null, expected a string')],
    ['get_logs', { projectId: 'p', after: 0 }, bad('limit', 'get_logs', 'command get_logs missing required key limit')],
    ['get_logs', { projectId: 'p', after: -1, limit: 1 }, bad('after', 'get_logs', 'invalid type: integer `-1`, expected u64')],
    ['get_logs', { projectId: 'p', after: 1.5, limit: 1 }, bad('after', 'get_logs', 'invalid type: floating point `1.5`, expected u64')],
    ['get_logs', { projectId: 'p', after: '5', limit: 1 }, bad('after', 'get_logs', 'invalid type: string "5", expected u64')],
    ['get_logs', { projectId: 'p', after: 0, limit: 1, grep: 7 }, bad('grep', 'get_logs', 'invalid type: integer `7`, expected a string')],
    ['set_project_autostart', { projectId: 'p', enabled: 'yes' }, bad('enabled', 'set_project_autostart', 'invalid type: string "yes", expected a boolean')],
    ['reorder_group_members', { groupId: 'g', projectIds: 'p' }, bad('projectIds', 'reorder_group_members', 'invalid type: string "p", expected a sequence')],
    ['save_config', { config: 5 }, bad('config', 'save_config', 'invalid type: integer `5`, expected struct RunConfig')],
    // A renamed optional key would be read as absent by the host.
    ['start_project', { projectId: 'p', configId: null, profile: 'dev' }, bad('profile', 'start_project', 'command start_project takes no key profile')],
    ['add_project', { path: '/a', extra: 1 }, bad('extra', 'add_project', 'command add_project takes no key extra')],
  ])('%s %j is refused', async (cmd, args, error) => {
    const { send, fake } = host();
    expect(await send(cmd, args)).toEqual({ ok: false, error });
    // Recorded all the same, as the page sent it.
    expect(fake.calls.map((c) => [c.cmd, c.args])).toEqual([[cmd, args]]);
  });

  // How the refusal names the value it found.
  it.each<[unknown, string]>([
    [null, 'null'],
    [false, 'boolean `false`'],
    [-2, 'integer `-2`'],
    [0.25, 'floating point `0.25`'],
    ['a\tb"\\\n\r\u0000\u0001\u007f', 'string "a\\tb\\"\\\\\\n\\r\\0\\u{1}\\u{7f}"'],
    ['中文', 'string "中文"'],
    [['x'], 'sequence'],
    [{}, 'map'],
  ])('%j as %s', async (value, named) => {
    const { send } = host();
    expect((await send('get_logs', { projectId: 'p', after: value, limit: 1 })).error).toBe(
      bad('after', 'get_logs', `invalid type: ${named}, expected u64`),
    );
  });
});

describe('a call that fits', () => {
  it.each<[string, (id: string) => unknown]>([
    // Optional keys may be null or left out.
    ['start_project', (id) => ({ projectId: id, configId: null, springProfile: null })],
    ['start_project', (id) => ({ projectId: id })],
    ['shell.dialog.open', () => ({ title: 't', directory: true, multiple: false })],
    ['list_projects', () => null],
  ])('%s is answered', async (cmd, args) => {
    const { send, id } = host();
    expect((await send(cmd, args(id))).ok).toBe(true);
  });

  it('meets a failure or a replaced answer only once the keys fit', async () => {
    const { send, fake, id } = host();
    fake.failures.stop_project = '停止失败';
    fake.handlers.list_configs = () => ['replaced'];
    expect(await send('stop_project', { projectId: id })).toEqual({ ok: false, error: '停止失败' });
    expect((await send('stop_project', {})).error).toBe(
      'invalid args `projectId` for command `stop_project`: command stop_project missing required key projectId',
    );
    expect(await send('list_configs', { projectId: id })).toEqual({ ok: true, data: ['replaced'] });
    expect((await send('list_configs', { project: id })).ok).toBe(false);
  });
});
