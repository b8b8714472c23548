import { describe, expect, it } from 'vitest';
import { groupMenu, projectMenu, type MenuEntry } from './menus';
import { membershipOf } from '../common/status';
import { group, project } from '../../e2e/fixtures';

const shape = (entries: MenuEntry[]) => entries.map((e) => (e.sep ? '—' : e.mark ? `${e.label} (${e.mark})` : e.label));

describe('project menu', () => {
  const [p1, p2, p3, p4] = [project(1, 'p1'), project(2, 'p2', {}, 'running'), project(3, 'p3'), project(4, 'p4')];
  const groups = [group(1, 'G1', [p1, p2, p3]), group(2, 'G2', [])];

  it('lists the entries for a middle member in their order', () => {
    expect(shape(projectMenu(p2, groups, membershipOf(groups, p2.id)))).toEqual([
      '开机自启 (关)', '—', '新建分组并加入', '加入「G2」', '移出分组', '上移', '下移', '—', '移除',
    ]);
  });
  it('puts "清除记录" first for an unknown run and marks autostart on', () => {
    const p = project(2, 'p2', { autostart: true }, 'unknown');
    expect(shape(projectMenu(p, groups, membershipOf(groups, p.id))).slice(0, 3)).toEqual(['清除记录', '—', '开机自启 (开)']);
  });
  it('drops "上移" for the first member, "下移" for the last, and the group rows when ungrouped', () => {
    expect(shape(projectMenu(p1, groups, membershipOf(groups, p1.id)))).not.toContain('上移');
    expect(shape(projectMenu(p3, groups, membershipOf(groups, p3.id)))).not.toContain('下移');
    expect(shape(projectMenu(p4, groups, null))).toEqual([
      '开机自启 (关)', '—', '新建分组并加入', '加入「G1」', '加入「G2」', '—', '移除',
    ]);
  });
  it('asks for the opposite autostart state', () => {
    const entry = projectMenu(p1, groups, null)[0];
    expect(!entry.sep && entry.action).toEqual({ kind: 'autostart', enabled: true });
  });
});

describe('group menu', () => {
  it.each([
    [0, false, true],
    [1, true, true],
    [1, false, false],
  ])('%d members, busy %s: restart disabled %s', (n, busy, disabled) => {
    const g = group(1, 'G', n ? [project(1, 'p1')] : []);
    const [restart] = groupMenu(g, busy);
    expect(!restart.sep && restart.disabled).toBe(disabled);
  });
});
