// The page as the real window shows it to a user's pointer and keys: the
// web view's context menu offers no navigation (a right click followed by
// the menu's last entry once reloaded the page, and an open editor's draft
// went with it), fields keep their editing entries, a selection its Copy,
// and no key reloads or navigates; the title bar's project name stays whole
// up to its cap while the path beside it gives way.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import * as h from './lib/harness.mjs';
import { logText, selectProject } from './lib/page.mjs';

const LONG_NAME = 'settlement-reconciliation-service-with-a-long-name';

// A point of the first element matching css, in the page's coordinates: its
// centre, or 20 px into it from the left (on its text).
const POINT = `
const e = document.querySelector(arguments[0]);
if (!e) return null;
const r = e.getBoundingClientRect();
const x = arguments[1] ? r.left + 20 : r.left + r.width / 2;
return r.width > 0 ? [Math.round(x), Math.round(r.top + r.height / 2)] : null;
`;

// The title bar's heading and path: text width against box width. Whole
// pixels (scrollWidth, clientWidth) hide the fraction of a pixel that is
// enough for an ellipsis, so the text's own width is measured too, on a copy
// of the heading that nothing constrains.
const TITLE = `
const h2 = document.querySelector('.title-name h2');
const p = document.querySelector('.titlebar .path');
if (!h2 || !p) return null;
const copy = h2.cloneNode(true);
copy.style.cssText = 'position: absolute; visibility: hidden; max-width: none; width: auto';
h2.parentElement.append(copy);
const natural = copy.getBoundingClientRect().width;
copy.remove();
return { text: h2.textContent, scroll: h2.scrollWidth, client: h2.clientWidth,
  natural, box: h2.getBoundingClientRect().width,
  line: document.querySelector('.title-name').clientWidth, path: p.getBoundingClientRect().width,
  pathCut: p.scrollWidth > p.clientWidth };
`;

test('the window\'s menus, keys and title bar', { timeout: 240000 }, async (t) => {
  // A bare display: the window keeps the place and size the test gives it,
  // and the menu is the only other window of the program.
  const sb = await h.Sandbox.create('window-page', { windowManager: false });
  let ok = false;
  let app;
  try {
    // Deep folders: the title bar's path has more text than room.
    const projects = sb.projects;
    sb.projects = path.join(projects, 'clients', 'acme-finance', 'settlement', 'backend-services');
    const long = h.nodeProject(sb, LONG_NAME);
    const order = h.nodeProject(sb, 'order-service');
    sb.projects = projects;
    app = await h.App.launch(sb);
    const s = app.s;
    const wid = app.window();
    assert.ok(wid, 'the window is mapped');
    const ids = {};
    for (const dir of [long, order]) ids[path.basename(dir)] = (await s.data('add_project', { path: dir })).id;
    const group = await s.data('create_group', { name: '结算对账与订单履约核心服务' });
    for (const id of Object.values(ids)) await s.data('add_group_member', { groupId: group.id, projectId: id });
    await s.data('start_project', { projectId: ids['order-service'] });

    // The program's visible windows; a menu is one that was not there before
    // the click and has a size (GTK maps 1x1 and 10x10 helper windows too).
    const windows = () => sb.xdotool(['search', '--onlyvisible', '--pid', String(app.pid), '--name', '.*'])
      .split(/\s+/).filter(Boolean);
    const sized = (w) => {
      const g = Object.fromEntries(sb.xdotool(['getwindowgeometry', '--shell', w]).split('\n').map((l) => l.split('=')));
      return Number(g.WIDTH) > 20 && Number(g.HEIGHT) > 20;
    };
    const menuShown = (before) => h.waitFor(() => windows().some((w) => !before.has(w) && sized(w)), 1500, 100);
    const pointAt = async (css, onText = false) => {
      const at = await h.must(() => s.exec(POINT, css, onText), 10000, `${css} shown`);
      sb.xdotool(['mousemove', '--window', wid, String(at[0]), String(at[1])]);
      await h.sleep(200);
    };
    // A right click; when a menu opens, a look at it and then its last
    // entry (Up from no entry selects the last one). Answers whether a menu
    // opened.
    const rightClickAndTakeLast = async (css, shot, onText = false) => {
      await pointAt(css, onText);
      const before = new Set(windows());
      sb.xdotool(['click', '3']);
      const shown = await menuShown(before);
      if (shown) {
        sb.screenGrab(shot);
        sb.xdotool(['key', 'Up']);
        await h.sleep(200);
        sb.xdotool(['key', 'Return']);
      }
      await h.sleep(1000);  // a reload, had one started, has taken the page by now
      return Boolean(shown);
    };
    const marked = () => s.exec('return window.__qvMarker === true').catch(() => false);
    const editorOpen = async () => (await s.find('.dialog .dialog-title')).length > 0;

    await t.test('a right click offers no navigation, and the editor and its draft stay', async () => {
      await selectProject(s, 'order-service');
      await s.clickText('.titlebar button', '启动配置');
      const nameField = await h.must(async () => (await s.find('.dialog input[type="text"]'))[0], 10000, 'the editor');
      // Typed once the editor has filled the field with the saved name.
      await h.must(() => s.exec('return document.querySelector(".dialog input[type=text]").value !== ""'), 10000,
        'the editor holds the configuration');
      await s.typeInto(nameField, 'draft kept');
      const draft = await h.must(async () => {
        const v = await s.exec('return document.querySelector(".dialog input[type=text]").value');
        return v.endsWith('draft kept') ? v : null;
      }, 5000, 'the draft typed');
      await s.exec('window.__qvMarker = true');

      const offPage = await rightClickAndTakeLast('.dialog .dialog-title', 'menu-heading');
      assert.ok(await marked(), 'the page was not reloaded');
      assert.ok(await editorOpen(), 'the editor is still open');
      assert.equal(offPage, false, 'no menu away from fields and selections');

      const inField = await rightClickAndTakeLast('.dialog input[type="text"]', 'menu-field');
      assert.equal(inField, true, 'a field has its editing menu');
      assert.ok(await marked(), 'the page was not reloaded');
      assert.ok(await editorOpen(), 'the editor is still open');
      assert.equal(await s.exec('return document.querySelector(".dialog input[type=text]").value'), draft, 'the draft is kept');
      await s.clickText('.dialog-foot button', '取消');
      await h.must(async () => !(await editorOpen()), 10000, 'the editor closes');
    });

    await t.test('a selection in the log view offers Copy, and copies', async () => {
      await h.must(async () => (await logText(s)).includes('order-service tick'), 20000, 'the log view shows the run');
      // Paused, so that the selected line stays where it is.
      await s.clickText('.panel-actions button', '暂停显示');
      await s.exec(`[...document.querySelectorAll('.log-view .log-line .log-text')]
        .find((l) => l.textContent.includes('tick')).id = 'qv-picked-line';`);
      // A triple click selects the line, as a user would.
      await pointAt('#qv-picked-line', true);
      sb.xdotool(['click', '--repeat', '3', '--delay', '60', '1']);
      const line = await h.waitFor(() => s.exec('return getSelection().toString()'), 3000);
      assert.match(line, /order-service tick \d+/);
      const shown = await rightClickAndTakeLast('#qv-picked-line', 'menu-selection', true);
      assert.equal(shown, true, 'a selection has its menu');
      assert.ok(await marked(), 'the page was not reloaded');
      // What the menu copied, pasted into a field with the keyboard.
      await s.exec(`const i = document.createElement('input'); i.id = 'qv-paste'; i.style.position = 'fixed';
        i.style.top = '0'; i.style.left = '0'; document.body.append(i); i.focus();`);
      sb.xdotool(['key', 'ctrl+v']);
      const pasted = await h.waitFor(() => s.exec('return document.getElementById("qv-paste").value'), 5000);
      assert.equal(pasted.trim(), line.trim(), 'Copy put the selected line on the clipboard');
      await s.exec('document.getElementById("qv-paste").remove(); getSelection().removeAllRanges()');
      await s.clickText('.panel-actions button', '继续显示');
    });

    await t.test('no key reloads the page or navigates back', async () => {
      // A second page load leaves one to go back to.
      await s.exec("location.href = 'quorvane://localhost/index.html?again'");
      await h.must(async () => (await s.r('GET', '/url')).endsWith('?again') && (await s.find('.project-row')).length === 2,
        20000, 'the page loaded again');
      await s.exec('window.__qvMarker = true; document.activeElement?.blur()');
      await pointAt('.titlebar .title-name h2');
      sb.xdotool(['click', '1']);
      for (const key of ['F5', 'ctrl+r', 'ctrl+shift+r', 'ctrl+F5', 'alt+Left', 'alt+Right', 'BackSpace', 'shift+BackSpace',
        'XF86Back', 'XF86Reload']) {
        sb.xdotool(['key', key]);
        await h.sleep(400);
        assert.ok(await marked(), `${key} left the page as it was`);
      }
      for (const button of ['8', '9']) {
        sb.xdotool(['click', button]);
        await h.sleep(400);
        assert.ok(await marked(), `mouse button ${button} left the page as it was`);
      }
      assert.match(await s.r('GET', '/url'), /\?again$/);
    });

    await t.test('the project name stays whole while the path gives way', async () => {
      const cases = [[LONG_NAME, 1440, 900], ['order-service', 960, 640]];
      for (const [name, w, hgt] of cases) {
        sb.xdotool(['windowsize', '--sync', wid, String(w), String(hgt)]);
        await h.must(async () => (await s.exec('return [innerWidth, innerHeight]')).join('x') === `${w}x${hgt}`, 10000,
          `the page at ${w}x${hgt}`);
        await selectProject(s, name);
        await h.sleep(300);
        const m = await s.exec(TITLE);
        assert.ok(m, 'the title bar with its path');
        await s.screenshot(`title-${w}x${hgt}`);
        assert.equal(m.text, name);
        assert.ok(m.scroll <= m.client, `${name} at ${w}x${hgt}: the heading's text (${m.scroll} px) fits its box (${m.client} px)`);
        assert.ok(m.natural <= m.box + 0.01, `${name} at ${w}x${hgt}: the heading's text (${m.natural} px) fits its box (${m.box} px)`);
        assert.ok(m.client <= Math.ceil(m.line * 0.46), `the heading keeps to its cap: ${m.client} of ${m.line} px`);
        assert.ok(m.pathCut, 'the path has more text than room (else nothing gives way)');
        assert.ok(m.path >= 100, `the path beside it still has room: ${m.path} px`);
      }
    });

    assert.ok(await app.quit(), 'the application exits');
    assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
    ok = true;
  } finally {
    await sb.cleanup(!ok);
  }
});
