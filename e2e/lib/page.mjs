// The page as a user sees it: rows in the sidebar, the toolbar, the status
// bar and the log view, found by the page's stable class names and texts.

import { ELEMENT, must, waitFor } from './harness.mjs';

// The sidebar button of the project with this name.
const ROW = `
const name = arguments[0];
const row = [...document.querySelectorAll('.project-row')]
  .find((r) => r.querySelector('.project-name')?.textContent.trim() === name);
return row ? row.querySelector('.project') : null;
`;

const ROW_META = `
const name = arguments[0];
const row = [...document.querySelectorAll('.project-row')]
  .find((r) => r.querySelector('.project-name')?.textContent.trim() === name);
return row ? row.querySelector('.project-meta')?.textContent.trim() ?? null : null;
`;

export async function selectProject(s, name) {
  const el = await must(() => s.exec(ROW, name), 10000, `the sidebar row of ${name}`);
  await s.click(el[ELEMENT]);
  await must(async () => (await s.text('.titlebar .title-name'))?.includes(name), 5000, `${name} selected`);
}

// The status text under a project's name in the sidebar ("运行中", "已停止" …).
export function rowStatus(s, name) {
  return s.exec(ROW_META, name);
}

export async function rowStatusBecomes(s, name, want, ms = 30000) {
  return waitFor(async () => (await rowStatus(s, name)) === want, ms);
}

// The selected run's state in the status bar.
export function barStatus(s) {
  return s.exec("const e = document.querySelector('.statusbar .sb-item.state'); return e ? e.textContent.trim() : null;");
}

export async function toolbar(s, text) {
  await s.clickText('.toolbar button', text);
}

// Text of the visible log lines.
export function logText(s) {
  return s.exec("return [...document.querySelectorAll('.log-view .log-line')].map((e) => e.textContent).join('\\n');");
}

export async function groupButton(s, group, title) {
  const el = await must(() => s.exec(`
    const [name, title] = arguments;
    const block = [...document.querySelectorAll('.group-block')]
      .find((b) => b.querySelector('.group-head')?.textContent.includes(name));
    return block ? [...block.querySelectorAll('.group-head button')].find((b) => b.title === title || b.getAttribute('aria-label') === title) ?? null : null;
  `, group, title), 10000, `the ${title} button of group ${group}`);
  await s.click(el[ELEMENT]);
}

// A new group through the sidebar's "新建分组" and its name dialog.
export async function createGroup(s, name) {
  const [btn] = await must(async () => {
    const b = await s.find('.sidebar button[title="新建分组"]');
    return b.length ? b : null;
  }, 10000, 'the 新建分组 button');
  await s.click(btn);
  const input = await must(async () => (await s.find('#group-name-input'))[0], 10000, 'the group name dialog');
  await s.typeInto(input, name);
  await s.clickText('.dialog-foot button', '创建');
  await must(async () => (await s.find('#group-name-input')).length === 0, 10000, 'the group name dialog closes');
}

// An entry of a project row's "更多" menu, chosen as a user does: the
// pointer rests on the row, which shows the row's menu button.
export async function projectMenu(s, project, entry) {
  const row = await must(() => s.exec(`
    const name = arguments[0];
    return [...document.querySelectorAll('.project-row')]
      .find((r) => r.querySelector('.project-name')?.textContent.trim() === name) ?? null;
  `, project), 10000, `the row of ${project}`);
  const more = await must(() => s.exec('return arguments[0].querySelector(".more-btn")', row), 5000, 'the row menu button');
  // The button shows once the row is hovered, which a busy machine may draw
  // a moment after the pointer arrived: rest on the row until it can be clicked.
  await must(async () => {
    await s.r('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, origin: row, x: 0, y: 0 }] }] });
    try {
      await s.click(more[ELEMENT]);
      return true;
    } catch (e) {
      if (String(e).includes('element not interactable')) return null;
      throw e;
    }
  }, 5000, `the row menu button of ${project} clickable`);
  await s.clickText('#project-actions-menu button', entry);
}

// A project joins a group through its row's "更多" menu.
export async function joinGroup(s, project, group) {
  await projectMenu(s, project, `加入「${group}」`);
}

// An entry of a group's "分组操作" menu.
export async function groupMenu(s, group, entry) {
  await groupButton(s, group, '分组操作');
  await s.clickText('#project-actions-menu button', entry);
}

// A group renamed through its menu's "重命名" and the name dialog.
export async function renameGroup(s, from, to) {
  await groupMenu(s, from, '重命名');
  const input = await must(async () => (await s.find('#group-name-input'))[0], 10000, 'the group name dialog');
  await must(async () => s.exec("return document.querySelector('#group-name-input').value === arguments[0]", from), 5000,
    'the dialog holds the current name');
  await s.typeInto(input, to);
  await s.clickText('.dialog-foot button', '保存');
  await must(async () => (await s.find('#group-name-input')).length === 0, 10000, 'the group name dialog closes');
}

// The selected project's "分组启动" choice in the toolbar: the configuration
// its group starts it with ("默认配置" for the project's default).
export async function chooseGroupConfig(s, configName) {
  const option = await must(() => s.exec(`
    const select = document.querySelector('.toolbar .group-config select');
    return select ? [...select.options].find((o) => o.textContent.trim() === arguments[0]) ?? null : null;
  `, configName), 10000, `the 分组启动 choice ${configName}`);
  await s.click(option[ELEMENT]);
}
