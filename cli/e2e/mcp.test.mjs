// End-to-end: the official MCP TypeScript SDK starts `quorvane mcp` over stdio,
// as an AI assistant application would, against the test host (engine and
// control server without a window) serving a temporary data directory.
//
// Environment: QV_QUORVANE (the quorvane program), QV_TEST_HOST (the test host).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const quorvane = process.env.QV_QUORVANE;
const testHost = process.env.QV_TEST_HOST;
assert.ok(quorvane && fs.existsSync(quorvane), `QV_QUORVANE must name the quorvane program (${quorvane})`);
assert.ok(testHost && fs.existsSync(testHost), `QV_TEST_HOST must name the test host (${testHost})`);

const NOT_RUNNING = '桌面服务未运行。请先打开 Quorvane。';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let root;      // temporary folder holding everything of this run
let dataHome;  // XDG_DATA_HOME of the host and of the server
let project;   // the Node project folder the host adds
let host;      // the test host process
let hostLog = '';
let client;    // the SDK client connected to `quorvane mcp`
let serverErr = '';

function writeProject(dir) {
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({
    name: 'web',
    version: '1.0.0',
    scripts: {
      dev: 'node server.js',
      start: 'node server.js',
      build: 'node -e "console.log(\'built ok\')"',
      long: 'node -e "console.log(\'long begins\'); setTimeout(() => {}, 120000)"',
    },
  }, null, 2));
  fs.writeFileSync(path.join(dir, 'server.js'),
    "console.log('Server READY on port 0');\nsetInterval(() => {}, 1000);\n");
}

async function callText(name, args) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.content.length, 1, `${name}: one content item`);
  assert.equal(r.content[0].type, 'text');
  return { text: r.content[0].text, isError: r.isError === true };
}

async function callOk(name, args) {
  const r = await callText(name, args);
  assert.equal(r.isError, false, `${name} ${JSON.stringify(args)} failed: ${r.text}`);
  return JSON.parse(r.text);
}

// Polls a tool until `pred` holds for its parsed result.
async function until(name, args, pred, what, ms = 30000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await callOk(name, args);
    if (pred(last)) return last;
    await sleep(200);
  }
  assert.fail(`${what}: last ${name} answer ${JSON.stringify(last)}`);
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-mcp-e2e-'));
  dataHome = path.join(root, 'data');
  project = path.join(root, 'web');
  fs.mkdirSync(dataHome, { recursive: true });
  writeProject(project);
  const env = { ...process.env, XDG_DATA_HOME: dataHome, HOME: root, XDG_CONFIG_HOME: path.join(root, 'config') };

  host = spawn(testHost, ['--add', project], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  host.stdout.on('data', (d) => { hostLog += d; });
  host.stderr.on('data', (d) => { hostLog += d; });

  const transport = new StdioClientTransport({ command: quorvane, args: ['mcp'], env, stderr: 'pipe' });
  transport.stderr?.on('data', (d) => { serverErr += d; });
  client = new Client({ name: 'quorvane-e2e', version: '1.0.0' });
  await client.connect(transport);

  // The host is ready once its discovery file is written and the project added.
  const end = Date.now() + 30000;
  for (;;) {
    const r = await callText('list_projects', {});
    if (!r.isError && JSON.parse(r.text).length === 1) break;
    if (Date.now() > end) assert.fail(`test host not ready: ${r.text}\n${hostLog}`);
    await sleep(200);
  }
});

after(async () => {
  await client?.close();
  if (host && host.exitCode === null) {
    host.kill('SIGTERM');
    await new Promise((r) => { host.once('exit', r); setTimeout(r, 10000); });
  }
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test('initialize names the server and its tools capability', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quorvane', version: '0.1.1' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.match(client.getInstructions(), /^只管理用户已经在 Quorvane 中添加的项目和分组。/);
});

test('tools/list gives fifteen tools whose input schemas compile and validate', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), [
    'list_projects', 'get_project_status', 'start_project', 'stop_project', 'restart_project',
    'list_groups', 'start_group', 'stop_group', 'restart_group', 'get_project_logs',
    'search_project_logs', 'exec_script', 'cancel_script', 'get_script_run', 'get_script_logs',
  ]);
  const ajv = new Ajv({ strict: true, allErrors: true });
  const byName = Object.fromEntries(tools.map((t) => [t.name, ajv.compile(t.inputSchema)]));
  for (const t of tools) assert.ok(t.description.length > 0, t.name);
  assert.ok(byName.list_projects({}));
  assert.ok(!byName.list_projects({ extra: 1 }));
  assert.ok(byName.start_project({ project: 'web', config: 'dev', profile: 'local' }));
  assert.ok(!byName.start_project({ config: 'dev' }));
  assert.ok(byName.search_project_logs({ project: 'web', query: 'x', tail: 2000 }));
  assert.ok(!byName.get_project_logs({ project: 'web', tail: 0 }));
  assert.ok(!byName.get_project_logs({ project: 'web', tail: 2.5 }));
  assert.ok(byName.exec_script({ project: 'web', script: 'build', version: '1.2.3' }));
});

test('list and status', async () => {
  const projects = await callOk('list_projects', {});
  assert.equal(projects[0].name, 'web');
  assert.equal(projects[0].buildType, 'node');
  assert.deepEqual(projects[0].scripts, ['dev', 'start', 'build', 'long']);

  const byName = await callOk('get_project_status', { project: ' web ' });
  const byId = await callOk('get_project_status', { project: projects[0].id });
  assert.equal(byName.projectId, projects[0].id);
  assert.equal(byId.projectId, projects[0].id);

  const missing = await callText('get_project_status', { project: 'nope' });
  assert.deepEqual(missing, { text: '未找到项目 nope', isError: true });
  const blank = await callText('get_project_status', { project: '  ' });
  assert.deepEqual(blank, { text: '参数 project 需要填写项目名称或 id', isError: true });
});

test('start, logs and stop', async () => {
  const started = await callOk('start_project', { project: 'web', config: '启动' });
  assert.ok(['starting', 'running'].includes(started.status), started.status);
  await until('get_project_status', { project: 'web' }, (s) => s.status === 'running', 'project running');

  const again = await callText('start_project', { project: 'web' });
  assert.equal(again.isError, true, 'a running project is not started twice');

  const logs = await until('get_project_logs', { project: 'web', tail: 50 },
    (b) => b.lines.some((l) => l.text.includes('Server READY')), 'server line in the log');
  assert.ok(logs.lines.length <= 50);
  const found = await callOk('search_project_logs', { project: 'web', query: 'server ready' });
  assert.ok(found.lines.length >= 1 && found.lines.every((l) => /server ready/i.test(l.text)), JSON.stringify(found));

  const badTail = await callText('get_project_logs', { project: 'web', tail: 0 });
  assert.deepEqual(badTail, { text: '参数 tail 必须是 1 到 2000 的整数', isError: true });

  const stopped = await callOk('stop_project', { project: 'web' });
  assert.ok(['stopping', 'stopped'].includes(stopped.status), stopped.status);
  await until('get_project_status', { project: 'web' }, (s) => s.status === 'stopped', 'project stopped');
});

test('package scripts: run, read, cancel', async () => {
  assert.equal((await callText('get_script_run', { project: 'web' })).text, 'null');

  const run = await callOk('exec_script', { project: 'web', script: ' build ' });
  assert.equal(run.script, 'build');
  const done = await until('get_script_run', { project: 'web' }, (r) => r && !r.running, 'build finished');
  assert.equal(done.exitCode, 0, JSON.stringify(done));
  const out = await callOk('get_script_logs', { project: 'web', tail: 100 });
  assert.ok(out.lines.some((l) => l.text.includes('built ok')), JSON.stringify(out));

  await callOk('exec_script', { project: 'web', script: 'long' });
  await until('get_script_logs', { project: 'web' },
    (b) => b.lines.some((l) => l.text.includes('long begins')), 'long script output');
  const busy = await callText('exec_script', { project: 'web', script: 'build' });
  assert.equal(busy.isError, true, 'one script at a time');
  const cancelled = await callOk('cancel_script', { project: 'web' });
  assert.equal(cancelled.script, 'long');
  const ended = await until('get_script_run', { project: 'web' }, (r) => r && !r.running, 'long cancelled');
  assert.notEqual(ended.exitCode, 0, 'a cancelled script is not reported as a success');
});

test('protocol errors and tool errors', async () => {
  await assert.rejects(client.callTool({ name: 'list_project', arguments: {} }),
    (e) => e instanceof McpError && e.code === -32602 && e.message.includes('未知工具 list_project'));
  const r = await callText('start_group', { group: '后端' });
  assert.deepEqual(r, { text: '未找到分组 后端', isError: true });
  assert.deepEqual(await callOk('list_groups', {}), []);
});

test('a closed desktop is a tool error and the server keeps answering', async () => {
  host.kill('SIGTERM');
  await new Promise((r) => { if (host.exitCode !== null) r(); else host.once('exit', r); });
  const r = await callText('list_projects', {});
  assert.deepEqual(r, { text: NOT_RUNNING, isError: true });
  await client.ping();
  assert.equal(serverErr, '');
});
