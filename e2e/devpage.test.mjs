// Development builds show the page of desktop/web's development server on
// 127.0.0.1:1420 (here a small stand-in server); release builds never do.
// The stand-in's page calls one named command and shows its answer, and
// reports it back to the stand-in so the test sees it without WebDriver too.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';

import * as h from './lib/harness.mjs';
import { startDesktop, windowOf } from './lib/standalone.mjs';

const DEV_PORT = 1420;
const DEV_URL = `http://127.0.0.1:${DEV_PORT}/`;
// The development variant the build makes for this test, or the program
// itself in a build configured with QV_DEV_PAGE.
const DEVPAGE = process.env.QV_DESKTOP_DEVPAGE;
const RELEASE_IS_DEVPAGE = process.env.QV_DESKTOP_IS_DEVPAGE === '1';
const MISSING = '开发服务器 http://127.0.0.1:1420/ 没有应答：请在 desktop/web 中运行 npm run dev（页面随后自动加载）';

const PAGE = '<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>Quorvane</title>' +
  '<script type="module" src="/main.js"></script></head>' +
  '<body style="background:#1f1f1f;color:#eee;font:16px sans-serif"><p id="answer">…</p></body></html>';

// Right after window.close() WebKit can fail the page's next fetches for a
// moment ("Load failed") though the page goes on, so the answer is sent until
// the stand-in takes it.
const script = (closeFirst) => `
const bridge = window.webkit.messageHandlers.quorvane;
const ask = (cmd, args = {}) => bridge.postMessage(JSON.stringify({ cmd, args })).then(JSON.parse);
${closeFirst ? 'window.close();  // the page has no say over the window' : ''}
const answer = await ask('server_port');
document.getElementById('answer').textContent = 'server_port: ' + JSON.stringify(answer);
for (let i = 0; i < 20; i++) {
  try {
    await fetch('/answer', { method: 'POST', body: JSON.stringify(answer) });
    break;
  } catch {
    await new Promise((r) => setTimeout(r, 500));
  }
}
`;

// The stand-in: serves the page and takes its answers; `seen` lists every
// request it got.
async function standIn(port, opts = {}) {
  const st = { seen: [], answers: [], closeFirst: !!opts.closeFirst };
  st.server = http.createServer((req, res) => {
    st.seen.push(`${req.method} ${req.url}`);
    if (req.method === 'POST' && req.url === '/answer') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        st.answers.push(JSON.parse(body));
        res.end();
      });
      return;
    }
    const files = { '/': ['text/html; charset=utf-8', PAGE], '/main.js': ['text/javascript', script(st.closeFirst)] };
    const f = files[req.url];
    res.writeHead(f ? 200 : 404, { 'content-type': f ? f[0] : 'text/plain', 'cache-control': 'no-store' });
    res.end(f ? f[1] : '');
  });
  await new Promise((resolve, reject) => {
    st.server.once('error', (e) =>
      reject(e.code === 'EADDRINUSE' ? new Error(`port ${port} is taken (a development server still running?)`) : e));
    st.server.listen(port, '127.0.0.1', resolve);
  });
  st.port = st.server.address().port;
  st.close = () => new Promise((r) => {
    st.server.closeAllConnections();
    st.server.close(r);
  });
  return st;
}

const serverPort = (sb) => h.readServerJson(sb.serverJson)?.port;

test('a development build shows the page of the server on port 1420', { skip: !DEVPAGE && 'no development variant built', timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('devpage');
  let ok = false;
  let dev, other, driver;
  try {
    driver = await h.Driver.start(sb);
    const s = await driver.session([], DEVPAGE);
    const pid = await h.must(() => h.childrenOf(driver.proc.pid).find((p) => {
      try {
        return fs.readlinkSync(`/proc/${p}/exe`) === fs.realpathSync(DEVPAGE);
      } catch {
        return false;
      }
    }), 10000, 'the program under the driver');

    await t.test('with nothing on the port, the window says so', async () => {
      const text = await h.must(() => s.text('#dev-server-missing'), 20000, 'the line about the server');
      assert.equal(text, MISSING);
      await s.screenshot('no-server');
    });

    await t.test('once the server answers, its page runs and calls a named command', async () => {
      dev = await standIn(DEV_PORT);
      const answer = await h.must(() => dev.answers[0], 20000, 'the page\'s answer');
      const port = await h.must(() => serverPort(sb), 10000, 'server.json');
      assert.deepEqual(answer, { ok: true, data: port }, 'the page spoke to this program');
      assert.equal(await s.text('#answer'), `server_port: ${JSON.stringify(answer)}`);
      assert.equal(await s.exec('return location.href'), DEV_URL);
      await s.screenshot('dev-page');
    });

    await t.test('the navigation lock admits that origin only', async () => {
      other = await standIn(0);
      for (const url of [`http://127.0.0.1:${other.port}/`, `http://localhost:${DEV_PORT}/`]) {
        await s.exec('location.href = arguments[0]', url);
        await h.sleep(1500);
        assert.equal(await s.exec('return location.href'), DEV_URL, `${url} is not loaded`);
      }
      assert.deepEqual(other.seen, [], 'the other server was never asked');
    });

    await s.quit();
    assert.ok(await h.waitFor(() => !h.pidAlive(pid), 40000, 100), 'the program exits');
    await driver.stop();

    await t.test('as a user runs it, the page cannot close the window', async () => {
      dev.closeFirst = true;
      dev.answers.length = 0;
      dev.seen.length = 0;
      const desk = await startDesktop(sb, { binary: DEVPAGE, env: { QUORVANE_AUTOMATION: undefined }, name: 'devpage-user' });
      // The answer comes from a command sent after window.close().
      const answer = await h.waitFor(() => dev.answers[0], 30000, 100);
      if (!answer) {
        sb.screenGrab('no-answer');
        assert.fail(`no answer after window.close(); the server was asked: ${JSON.stringify(dev.seen)}; ` +
          `the program ${desk.running() ? 'runs' : 'ended'}, server.json ${serverPort(sb) ?? 'missing'}`);
      }
      assert.equal(answer.data, serverPort(sb));
      await h.sleep(1500);
      assert.ok(desk.running(), 'the program still runs');
      assert.ok(await windowOf(sb, desk.pid), 'its window is still there');
      sb.screenGrab('after-window-close');
      desk.proc.kill('SIGTERM');
      assert.deepEqual(await desk.exited(30000), { code: 0, signal: null });
    });

    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    if (dev) await dev.close();
    if (other) await other.close();
    await sb.cleanup(!ok);
  }
});

test('a release build ignores a server on port 1420', { skip: RELEASE_IS_DEVPAGE && 'this build loads the development page', timeout: 120000 }, async () => {
  const sb = await h.Sandbox.create('devpage-release');
  let ok = false;
  let dev;
  try {
    dev = await standIn(DEV_PORT);
    const app = await h.App.launch(sb);
    assert.equal(await app.s.exec('return location.href'), 'quorvane://localhost/index.html', 'the embedded page');
    await app.s.exec('location.href = arguments[0]', DEV_URL);
    await h.sleep(1500);
    assert.equal(await app.s.exec('return location.href'), 'quorvane://localhost/index.html', 'the server\'s page is refused');
    assert.deepEqual(dev.seen, [], 'nothing asked the server on 1420');
    assert.deepEqual(await app.s.data('list_projects'), [], 'the embedded page keeps the bridge');
    assert.ok(await app.quit(), 'the application exits');
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    if (dev) await dev.close();
    await sb.cleanup(!ok);
  }
});
