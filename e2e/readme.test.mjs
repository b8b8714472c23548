// The README's "Use" section against a running window: every `$ quorvane …`
// line of its console blocks runs as written and prints what the README shows
// (ids, process ids, times and paths aside); the MCP host entry it gives
// starts a server that offers exactly the tools it lists; with the window
// closed the CLI says what the README says; its "Removing it" steps leave
// nothing of the application in the home folder. The main-window picture the
// README shows is taken here too (e2e-artefacts/readme/main-window.png), with
// the projects in a home folder as a reader's are, not under /tmp.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { createGroup, joinGroup, logText, rowStatusBecomes, selectProject } from './lib/page.mjs';

const NOT_RUNNING = '桌面服务未运行。请先打开 Quorvane。';

// The "Use" section: from its heading to the next heading of the same level.
function useSection() {
  const text = fs.readFileSync(path.join(h.SOURCE_DIR, 'README.md'), 'utf8');
  const start = text.indexOf('\n## Use\n');
  assert.ok(start >= 0, 'README.md has a "Use" section');
  const end = text.indexOf('\n## ', start + 1);
  return text.slice(start, end < 0 ? undefined : end);
}

// The "Removing it" paragraph of the "Use" section.
function removalParagraph(section) {
  const start = section.indexOf('**Removing it.**');
  assert.ok(start >= 0, 'the README says how to remove the application');
  const end = section.indexOf('\n\n', start);
  return section.slice(start, end < 0 ? undefined : end);
}

// Every file and folder under dir, relative to it (folders end in "/").
function tree(dir, skip = []) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)) + (e.isDirectory() ? '/' : ''))
    .filter((f) => !skip.some((x) => f === x || f.startsWith(x)))
    .sort();
}

// A home folder under /home, as a reader's is, so the picture shows the
// projects where the README's lines have them (/home/me/src/web): /home/me
// when this run could make it (never one that was there), else a fresh
// /home/me-XXXXXX, else the sandbox's own where /home cannot be written.
function homeLikeFolder(sb) {
  try {
    fs.mkdirSync('/home/me');
    return '/home/me';
  } catch {}
  try {
    return fs.mkdtempSync('/home/me-');
  } catch {
    return sb.home;
  }
}

function blocks(section, lang) {
  return [...section.matchAll(new RegExp('```' + lang + '\\n([\\s\\S]*?)```', 'g'))].map((m) => m[1]);
}

// Each `$ command` with the lines shown after it.
function commands(section) {
  const out = [];
  for (const block of blocks(section, 'console')) {
    for (const line of block.replace(/\n$/, '').split('\n')) {
      if (line.startsWith('$ ')) out.push({ command: line.slice(2), shown: [] });
      else out.at(-1).shown.push(line);
    }
  }
  return out;
}

// What varies from one run to the next: ids, numbers (process ids, times,
// ports), paths and the width of the white space between columns.
const shape = (line) => line
  .replace(/[0-9a-f]{32}/g, '<id>')
  .replace(/(~|\/)[^\s"]*/g, '<path>')
  .replace(/[0-9]+/g, '<n>')
  .replace(/\s+/g, ' ')
  .trim();

// A run's uptime is printed once it has run a whole second, which a start
// that waits for readiness on a busy machine can reach; where the README
// shows none, a printed one is timing, not a difference.
const uptime = '已运行 <n> 秒';

// The shown lines match the printed ones; a line "…" stands for any lines.
function matches(shown, printed) {
  const cut = shown.indexOf('…');
  const head = (cut < 0 ? shown : shown.slice(0, cut)).map(shape);
  const tail = cut < 0 ? [] : shown.slice(cut + 1).map(shape);
  let got = printed.map(shape);
  if (!head.includes(uptime) && !tail.includes(uptime)) got = got.filter((l) => l !== uptime);
  if (cut < 0) return JSON.stringify(head) === JSON.stringify(got);
  return got.length >= head.length + tail.length &&
    JSON.stringify(got.slice(0, head.length)) === JSON.stringify(head) &&
    JSON.stringify(got.slice(got.length - tail.length)) === JSON.stringify(tail);
}

// Every file under dir whose name ends with one of the extensions.
function sources(dir, exts) {
  return fs.readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && exts.some((x) => e.name.endsWith(x)) && !e.name.includes('.test.'))
    .map((e) => path.join(e.parentPath ?? e.path, e.name))
    .filter((f) => !f.includes('node_modules'));
}

test('the README quotes the programs\' own texts', () => {
  const section = useSection();
  // The double-quoted texts with Chinese in them; a name in 「」 is the
  // reader's, so only what comes before it is the program's.
  const quoted = [...section.matchAll(/"([^"\n]*[\u3000-\u9fff\uff00-\uffef][^"\n]*)"/g)]
    .map((m) => m[1].replace(/「[^」]*」.*$/, '「'));
  assert.ok(quoted.length >= 10, 'the section quotes the window');
  const files = [
    ...sources(path.join(h.SOURCE_DIR, 'desktop', 'web', 'src'), ['.ts', '.tsx']),
    ...sources(path.join(h.SOURCE_DIR, 'desktop', 'src'), ['.cpp']),
    ...sources(path.join(h.SOURCE_DIR, 'core'), ['.cpp', '.hpp']),
    ...sources(path.join(h.SOURCE_DIR, 'cli', 'src'), ['.cpp']),
  ];
  const text = files.map((f) => fs.readFileSync(f, 'utf8')).join('\n');
  const missing = quoted.filter((q) => !text.includes(q));
  assert.deepEqual(missing, [], 'texts the README quotes that no program shows');
});

test('the README\'s Use section works as written', { timeout: 200000 }, async (t) => {
  const section = useSection();
  const sb = await h.Sandbox.create('readme');
  // The reader's layout: the projects in ~/src, and the data, cache and
  // configuration folders where the README says they are (no XDG_*_HOME).
  const home = homeLikeFolder(sb);
  sb.home = home;
  sb.env.HOME = home;
  for (const k of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME']) delete sb.env[k];
  sb.dataHome = path.join(home, '.local', 'share');
  sb.appDir = path.join(sb.dataHome, 'app.quorvane.desktop');
  sb.serverJson = path.join(sb.appDir, 'server.json');
  sb.projects = path.join(home, 'src');
  let ok = false;
  let app;
  try {
    const web = h.nodeProject(sb, 'web');
    const worker = h.jarProject(sb, 'worker');
    const billing = h.mavenProject(sb, 'billing');
    app = await h.App.launch(sb);
    const s = app.s;
    const ids = {};
    for (const [name, dir] of [['web', web], ['worker', worker], ['billing', billing.dir]]) {
      ids[name] = (await s.data('add_project', { path: dir })).id;
    }
    const [conf] = await s.data('list_configs', { projectId: ids.billing });
    await s.data('save_config', { config: { ...conf, mavenHome: billing.home } });
    await createGroup(s, '全部服务');
    for (const name of ['web', 'worker', 'billing']) await joinGroup(s, name, '全部服务');

    await t.test('every command prints what the README shows', async () => {
      const steps = commands(section);
      assert.ok(steps.length >= 5, 'the section shows the commands');
      // Every mismatch at once, so the README can be mended in one go.
      const wrong = [];
      for (const { command, shown } of steps) {
        const [prog, ...args] = command.split(/\s+/);
        assert.equal(prog, 'quorvane', command);
        const r = spawnSync(h.QUORVANE, args, { env: sb.env, encoding: 'utf8', timeout: 60000 });
        assert.equal(r.status, 0, `${command}: ${r.stderr}`);
        const printed = r.stdout.replace(/\n$/, '').split('\n');
        if (!matches(shown, printed)) wrong.push(`${command} printed:\n${r.stdout}the README shows:\n${shown.join('\n')}\n`);
        // The next command meets the runs settled and a few log lines
        // written, as a reader's would.
        await h.sleep(1000);
        for (const name of ['web', 'worker', 'billing']) {
          const run = h.runOf(await s.data('list_projects'), ids[name]);
          if (run?.status === 'starting') assert.ok(await rowStatusBecomes(s, name, '运行中'), `${name} becomes ready`);
        }
      }
      assert.equal(wrong.join('\n'), '');
    });

    await t.test('the main window with its projects running', async () => {
      await selectProject(s, 'web');
      await h.must(async () => (await logText(s)).includes('web tick'), 15000, 'web logs in the page');
      await h.sleep(1200);
      await s.screenshot('main-window');
    });

    await t.test('the MCP host entry starts a server with the tools listed', async () => {
      const [entryText] = blocks(section, 'json');
      const entry = JSON.parse(entryText).mcpServers.quorvane;
      assert.match(entry.command, /\/\.local\/bin\/quorvane$/);
      const { Client, StdioClientTransport } = await h.loadMcpSdk();
      const client = new Client({ name: 'readme', version: '1.0.0' });
      await client.connect(new StdioClientTransport({ command: h.QUORVANE, args: entry.args, env: sb.env, stderr: 'pipe' }));
      try {
        const { tools } = await client.listTools();
        const listed = [...section.matchAll(/^- `([a-z_]+)`/gm)].map((m) => m[1]);
        assert.deepEqual(listed, tools.map((x) => x.name), 'the README lists the tools in the catalogue\'s order');
        const st = JSON.parse((await client.callTool({ name: 'get_project_status', arguments: { project: 'web' } })).content[0].text);
        assert.equal(st.status, 'running');
      } finally {
        await client.close();
      }
    });

    await t.test('the settings make the command-line link and the login entry', async () => {
      await s.clickText('.sidebar button[title="设置"]', '');
      const tick = await h.must(async () => (await s.find('.settings-check input[type="checkbox"]'))[0], 10000, 'the settings dialog');
      await s.click(tick);
      await s.clickText('.settings-dialog button', '安装到终端');
      await h.must(async () => (await s.byText('.settings-dialog button', '重新安装')).length > 0, 15000, 'the tool is installed');
      await s.click((await s.find('.settings-dialog .dialog-close'))[0]);
      await h.must(async () => (await s.find('.settings-dialog')).length === 0, 10000, 'the settings dialog closes');
      for (const f of ['.local/bin/quorvane', '.config/autostart/Quorvane.desktop', '.cache/app.quorvane.desktop/']) {
        assert.ok(fs.existsSync(path.join(home, f)), `~/${f} is made`);
      }
    });

    await t.test('with the window closed the CLI says so', async () => {
      await s.quit();
      assert.ok(await app.exited(40000), 'the application exits');
      await app.driver.stop();
      assert.ok(section.includes(NOT_RUNNING), 'the README quotes the message');
      const c = h.cli(sb, ['project', 'list']);
      assert.equal(c.code, 1);
      assert.equal(c.err.trim(), NOT_RUNNING);
      assert.equal(await sb.settledLeftovers(), '');
    });

    await t.test('"Removing it" leaves nothing of the application behind', () => {
      const steps = removalParagraph(section);
      // The folders and files it names in the home folder; the application
      // folder is the build's here, and the keyring holds nothing of this run.
      const named = [...steps.matchAll(/`(~\/[^`]+)`/g)].map((m) => m[1]);
      for (const want of ['~/.local/bin/quorvane', '~/.config/autostart/Quorvane.desktop',
        '~/.local/share/app.quorvane.desktop', '~/.cache/app.quorvane.desktop']) {
        assert.ok(named.includes(want), `"Removing it" names ${want}`);
      }
      for (const f of named) fs.rmSync(path.join(home, f.slice(2)), { recursive: true, force: true });
      // The reader's projects and what npm keeps for running them are the
      // reader's own.
      const left = tree(home, ['src/', '.npm/']).filter((f) => !f.endsWith('/'));
      assert.deepEqual(left, [], 'files left in the home folder');
    });
    ok = true;
  } finally {
    await sb.cleanup(!ok);
    if (home !== path.join(sb.root, 'home')) {
      if (ok) fs.rmSync(home, { recursive: true, force: true });
      else console.log(`kept ${home}`);
    }
  }
});
