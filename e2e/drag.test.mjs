// The window as the page may touch it: a window drag starts only while the
// button that began it is still held, and messages the bridge should not
// take are refused before they cost anything.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as h from './lib/harness.mjs';

// A point of the page that moves the window (a drag region away from any
// control), in the page's coordinates.
const DRAG_POINT = `
for (const el of document.querySelectorAll('[data-drag-region]')) {
  const r = el.getBoundingClientRect();
  const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + Math.min(r.height / 2, 20));
  const hit = document.elementFromPoint(x, y);
  if (r.width > 40 && hit && hit.closest('[data-drag-region]') && !hit.closest('button, a, input, [role]')) return [x, y];
}
return null;
`;

function geometry(sb, win) {
  const out = sb.xdotool(['getwindowgeometry', '--shell', win]);
  const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(v.X), y: Number(v.Y) };
}

test('the window and the page', { timeout: 180000 }, async (t) => {
  const sb = await h.Sandbox.create('drag');
  let ok = false;
  let app;
  try {
    app = await h.App.launch(sb);
    const s = app.s;
    const win = app.window();
    assert.ok(win, 'the window is mapped');
    const [px, py] = await h.must(() => s.exec(DRAG_POINT), 10000, 'a drag region of the page');
    const home = geometry(sb, win);
    const at = () => [home.x + px, home.y + py];
    const moveBy = async (dx, dy) => {
      const [x, y] = at();
      for (let i = 1; i <= 5; i++) {
        sb.xdotool(['mousemove', String(x + (dx * i) / 5), String(y + (dy * i) / 5)]);
        await h.sleep(60);
      }
      await h.sleep(300);
    };

    await t.test('a click that has ended never leaves the window on the pointer', async () => {
      // Short clicks on the bar, where the page asks for a drag on every press.
      for (let i = 0; i < 6; i++) {
        sb.xdotool(['mousemove', ...at().map(String)]);
        sb.xdotool(['click', '1']);
        await moveBy(120, 90);
        assert.deepEqual(geometry(sb, win), home, `click ${i + 1}: the window stays where it was`);
        await h.sleep(500);  // no double click
      }
      // A drag asked for well after the button went up.
      sb.xdotool(['mousemove', ...at().map(String)]);
      sb.xdotool(['click', '1']);
      await h.sleep(500);
      assert.equal(await s.data('begin_window_drag'), null);
      await moveBy(120, 90);
      assert.deepEqual(geometry(sb, win), home, 'a late drag request moves nothing');
    });

    await t.test('a held press drags the window', async () => {
      sb.xdotool(['mousemove', ...at().map(String)]);
      await h.sleep(300);
      sb.xdotool(['mousedown', '1']);
      await h.sleep(400);
      await moveBy(150, 100);
      sb.xdotool(['mouseup', '1']);
      const moved = await h.must(() => {
        const g = geometry(sb, win);
        return Math.abs(g.x - home.x - 150) <= 10 && Math.abs(g.y - home.y - 100) <= 10 ? g : null;
      }, 5000, `the window follows the held press (at ${JSON.stringify(geometry(sb, win))}, from ${JSON.stringify(home)})`);
      // Released: the pointer moves alone again.
      sb.xdotool(['mousemove_relative', '--', '60', '40']);
      await h.sleep(400);
      assert.deepEqual(geometry(sb, win), moved, 'the drag ends with the release');
    });

    await t.test('messages too large are refused, long values in errors shortened', async () => {
      const answers = await s.execAsync(`
        const done = arguments[arguments.length - 1];
        const post = (m) => window.webkit.messageHandlers.quorvane.postMessage(m).then(JSON.parse);
        const msg = (cmd, args) => JSON.stringify({ cmd, args });
        Promise.all([
          post(msg('list_projects', { pad: 'a'.repeat(5 << 20) })),
          // 2 Mi characters, 6 MiB as UTF-8.
          post(msg('list_projects', { pad: '中'.repeat(2 << 20) })),
          post(msg('x'.repeat(1 << 20) + '-unknown', {})),
          post(msg('list_projects', {})),
        ]).then(done, (e) => done(String(e)));`);
      assert.ok(Array.isArray(answers), String(answers));
      const [ascii, wide, unknown, list] = answers;
      for (const a of [ascii, wide]) assert.deepEqual(a, { ok: false, error: 'bridge message too large (at most 4 MiB)' });
      assert.equal(unknown.ok, false);
      assert.ok(unknown.error.length < 2100, `an error of ${unknown.error.length} characters`);
      assert.match(unknown.error, /^Command x+…x+-unknown not found$/);
      assert.deepEqual(list, { ok: true, data: [] }, 'the bridge goes on answering');
    });

    assert.ok(await app.quit(), 'the application exits');
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
