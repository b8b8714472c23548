// Each wrapper of bridge.ts against the desktop's command table as written
// to commands.json: it must name a command of the table and send exactly the
// keys that command takes, each of its kind, so a key renamed on either side
// fails here and not only in the browser flows.

import fs from 'node:fs';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { commandOf, refusal, type Manifest } from '../e2e/manifest';
import type { RunConfig } from './types';

const manifest = JSON.parse(fs.readFileSync(new URL('../commands.json', import.meta.url), 'utf8')) as Manifest;

// The host's message handler, recording what each call sends.
interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}
const sent: Sent[] = [];
vi.stubGlobal('window', {
  webkit: {
    messageHandlers: {
      quorvane: {
        postMessage: async (text: string) => {
          sent.push(JSON.parse(text) as Sent);
          return JSON.stringify({ ok: true, data: null });
        },
      },
    },
  },
});
const { cmd } = await import('./bridge');

beforeEach(() => {
  sent.length = 0;
});

async function sendOf(call: () => Promise<unknown>): Promise<Sent> {
  await call();
  expect(sent).toHaveLength(1);
  return sent[0];
}

// A text argument names the key it must arrive under, so a wrapper that
// hands one argument to another's key is caught too.
const mark = (key: string) => '@' + key;
function misplaced(args: Record<string, unknown>): string[] {
  const out: string[] = [];
  for (const [key, v] of Object.entries(args)) {
    for (const item of Array.isArray(v) ? v : [v]) {
      if (typeof item === 'string' && item.startsWith('@') && item !== mark(key)) out.push(`${item} under ${key}`);
    }
  }
  return out;
}

const config: RunConfig = {
  id: 'c1', projectId: 'p1', name: 'local', javaHome: '', workingDirectory: '', springProfile: '', jvmArgs: '',
  programArgs: '', buildArgs: '', envVars: [], isDefault: true, readyMode: 'auto', readyUrl: '', jarPath: '',
  mavenHome: '', userSettingsFile: '', userSettingsOverride: false, localRepository: '',
  localRepositoryOverride: false, script: '', nodePath: '',
};

type Cmd = typeof cmd;
// The arguments each wrapper is called with; the type makes the table name
// every wrapper.
const samples: { [K in keyof Cmd]: Parameters<Cmd[K]> } = {
  listProjects: [],
  listGroups: [],
  addProject: [mark('path')],
  removeProject: [mark('projectId')],
  forgetProject: [mark('projectId')],
  setProjectAutostart: [mark('projectId'), true],
  revealProject: [mark('projectId')],
  revealLog: [mark('projectId')],
  startProject: [mark('projectId'), mark('configId'), mark('springProfile')],
  restartProject: [mark('projectId'), mark('configId'), null],
  stopProject: [mark('projectId')],
  getLogs: [mark('projectId')],
  scriptRun: [mark('projectId')],
  scriptLogs: [mark('projectId')],
  execScript: [mark('projectId'), mark('script'), mark('configId'), mark('version')],
  cancelScript: [mark('projectId')],
  packageVersion: [mark('projectId')],
  listConfigs: [mark('projectId')],
  listSpringProfiles: [mark('projectId')],
  saveConfig: [config],
  duplicateConfig: [mark('configId')],
  deleteConfig: [mark('configId')],
  inspectMavenHome: [mark('path')],
  createGroup: [mark('name')],
  renameGroup: [mark('groupId'), mark('name')],
  deleteGroup: [mark('groupId')],
  addGroupMember: [mark('groupId'), mark('projectId')],
  removeGroupMember: [mark('groupId'), mark('projectId')],
  setGroupMemberConfig: [mark('groupId'), mark('projectId'), mark('configId')],
  reorderGroupMembers: [mark('groupId'), [mark('projectIds'), mark('projectIds')]],
  startGroup: [mark('groupId')],
  stopGroup: [mark('groupId')],
  restartGroup: [mark('groupId')],
  serverPort: [],
  loginAutostartResult: [],
  openSite: [mark('url')],
  cliInstallStatus: [],
  installCli: [],
  updaterStatus: [],
  checkForUpdates: [],
  downloadUpdate: [],
  installUpdate: [],
  requestFocusedUpdateCheck: [],
  beginWindowDrag: [],
  dialogOpen: [
    { title: mark('title'), multiple: false, directory: false, defaultPath: mark('defaultPath'), filters: [{ name: 'JAR', extensions: ['jar'] }] },
  ],
  loginItemIsEnabled: [],
  loginItemEnable: [],
  loginItemDisable: [],
};

// The table's commands the page has no use for.
const notCalled = ['touch_project'];

describe('every cmd wrapper', () => {
  it('has its arguments in the table', () => {
    expect(Object.keys(samples).sort()).toEqual(Object.keys(cmd).sort());
  });

  it.each(Object.keys(samples) as (keyof Cmd)[])('%s sends exactly the keys of its command', async (name) => {
    const fn = cmd[name] as (...a: unknown[]) => Promise<unknown>;
    const call = await sendOf(() => fn(...samples[name]));
    expect(refusal(manifest, call.cmd, call.args)).toBeNull();
    // Absent optional values go as null, never left out.
    expect(Object.keys(call.args).sort()).toEqual(commandOf(manifest, call.cmd)!.keys.map((k) => k.key).sort());
    expect(misplaced(call.args)).toEqual([]);
  });

  it('save_config carries the configuration as given', async () => {
    const call = await sendOf(() => cmd.saveConfig(config));
    expect(call.args.config).toEqual(config);
  });
});

// The open dialog's options object goes as it is: the optional ones the
// caller leaves out stay out, which the table allows.
it('the open dialog with its fewest options sends a call the table takes', async () => {
  const s = await sendOf(() => cmd.dialogOpen({ title: mark('title'), multiple: false, directory: true }));
  expect(s.cmd).toBe('shell.dialog.open');
  expect(refusal(manifest, s.cmd, s.args)).toBeNull();
  expect(misplaced(s.args)).toEqual([]);
});

it('the page calls every command of the table but those it has no use for', async () => {
  for (const name of Object.keys(samples) as (keyof Cmd)[]) await (cmd[name] as (...a: unknown[]) => Promise<unknown>)(...samples[name]);
  const called = new Set(sent.map((s) => s.cmd));
  expect(manifest.commands.map((c) => c.name).filter((n) => !called.has(n))).toEqual(notCalled);
});
