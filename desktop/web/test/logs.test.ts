import { describe, expect, it } from 'vitest';
import {
  clearActionMark,
  clearRunMarks,
  copyText,
  dropMarks,
  logMode,
  mergeLogs,
  newRunIds,
  sameLines,
  visibleLogLines,
  type VisibleInput,
} from '../src/logic/logs';
import { readCollapsedGroups } from '../src/logic/storage';
import type { LogLine } from '../src/types';
import { lines, pid, project, snapshot } from '../e2e/fixtures';

const at = (ts: string, from = 1, n = 3) => lines(n, { from, ts });

describe('the unchanged-list test', () => {
  it.each<[string, LogLine[] | undefined, LogLine[], boolean]>([
    ['both empty', [], [], true],
    ['nothing before', undefined, [], false],
    ['same run', at('2026-05-06 07:00:00.000'), at('2026-05-06 07:00:00.000'), true],
    ['one more line', at('2026-05-06 07:00:00.000'), at('2026-05-06 07:00:00.000', 1, 4), false],
    ['window moved on', at('2026-05-06 07:00:00.000'), at('2026-05-06 07:00:00.000', 2), false],
    // A new run with as many lines: same seqs, other stamps.
    ['new run, same count', at('2026-05-06 07:00:00.000'), at('2026-05-06 07:05:00.000'), false],
  ])('%s', (_, a, b, same) => expect(sameLines(a, b)).toBe(same));
});

describe('merging a pass into the kept logs', () => {
  const old = at('2026-05-06 07:00:00.000');
  const prev = { a: old, gone: old };
  it('keeps the same map when nothing changed and nothing was dropped', () => {
    const kept = { a: old };
    expect(mergeLogs(kept, ['a', 'b'], new Map([['a', at('2026-05-06 07:00:00.000')]]))).toBe(kept);
  });
  it('keeps unchanged lists by identity, drops unlisted projects, keeps unread ones', () => {
    const fresh = at('2026-05-06 07:00:00.000', 1, 4);
    const next = mergeLogs({ ...prev, c: old }, ['a', 'b', 'c'], new Map([['a', at('2026-05-06 07:00:00.000')], ['b', fresh]]));
    expect(Object.keys(next).sort()).toEqual(['a', 'b', 'c']);
    expect(next.a).toBe(old);
    expect(next.b).toBe(fresh);
    expect(next.c).toBe(old);
  });
  it('takes an empty read over former lines', () => {
    expect(mergeLogs({ a: old }, ['a'], new Map([['a', []]]))).toEqual({ a: [] });
  });
});

describe('clear marks across runs', () => {
  it('reports only projects whose run instance changed since the last pass', () => {
    const seen = new Map<string, string>();
    const p = (n: number, inst: string) => ({ ...project(n, 'p' + n), run: snapshot(pid(n), 'running', { instanceId: inst }) });
    expect(newRunIds(seen, [p(1, 'i1'), p(2, 'j1')])).toEqual([]);
    expect(newRunIds(seen, [p(1, 'i1'), p(2, 'j1')])).toEqual([]);
    expect(newRunIds(seen, [p(1, 'i2'), p(2, 'j1')])).toEqual([pid(1)]);
  });
  it('drops the marks of those projects and keeps the map when none is set', () => {
    const marks = { a: 5, b: 2 };
    expect(dropMarks(marks, ['a'])).toEqual({ b: 2 });
    expect(dropMarks(marks, ['z'])).toBe(marks);
  });
  it('sets marks to the last seq of each project in the mode', () => {
    expect(clearRunMarks({ x: 1 }, ['a', 'b'], { a: at('t', 3) })).toEqual({ x: 1, a: 5, b: 0 });
    expect(clearActionMark({}, 'a', [])).toEqual({ a: 0 });
    expect(clearActionMark({}, 'a', at('t', 7))).toEqual({ a: 9 });
  });
});

describe('visible lines', () => {
  const a = project(1, 'a');
  const b = project(2, 'b');
  const line = (seq: number, ts: string, level: string, text: string): LogLine => ({ seq, ts, stream: 'stdout', level, text });
  const base: VisibleInput = {
    mode: 'run',
    projects: [b, a],
    selectedId: a.id,
    logsByProject: {
      [a.id]: [line(1, 't1', 'INFO', 'start'), line(2, 't2', 'TRACE', 'tick'), line(3, 't2', 'WARN', 'Slow')],
      [b.id]: [line(1, 't2', 'INFO', 'hello'), line(2, 't0', 'UNKNOWN', 'raw')],
    },
    clearedSeq: {},
    scriptLines: [line(1, 't9', 'INFO', 'vite')],
    actionClearedSeq: {},
    level: 'ALL',
    search: '',
  };
  const show = (over: Partial<VisibleInput>) => visibleLogLines({ ...base, ...over }).map((v) => `${v.name}:${v.line.seq}`);

  it.each<[string, Partial<VisibleInput>, string[]]>([
    ['run log of the selected project', {}, ['a:1', 'a:2', 'a:3']],
    ['after a clear mark', { clearedSeq: { [a.id]: 2 } }, ['a:3']],
    ['an exact level hides TRACE and UNKNOWN', { level: 'WARN' }, ['a:3']],
    ['search is trimmed and case-blind', { search: '  sLOW ' }, ['a:3']],
    ['merged: by stamp, then name, then id, then seq', { mode: 'merged' }, ['b:2', 'a:1', 'a:2', 'a:3', 'b:1']],
    ['merged search matches the project name', { mode: 'merged', search: 'B' }, ['b:2', 'b:1']],
    ['run search does not match the name', { selectedId: b.id, search: 'b' }, []],
    ['action log', { mode: 'action' }, ['a:1']],
    ['action log after its mark', { mode: 'action', actionClearedSeq: { [a.id]: 1 } }, []],
    ['nothing selected', { selectedId: '' }, []],
  ])('%s', (_, over, want) => expect(show(over)).toEqual(want));

  it('keeps the last 800 merged lines', () => {
    const many = Array.from({ length: 500 }, (_, i) => line(i + 1, `t${String(i).padStart(4, '0')}`, 'INFO', 'x'));
    const out = visibleLogLines({ ...base, mode: 'merged', logsByProject: { [a.id]: many, [b.id]: many } });
    expect(out).toHaveLength(800);
    expect(out[0].line.seq).toBe(101);
  });

  it('copies stamps and texts, with names in the merged view', () => {
    const out = visibleLogLines({ ...base, mode: 'merged', level: 'INFO' });
    expect(copyText(out, 'merged')).toBe('t1 [a] start\nt2 [b] hello');
    expect(copyText(out, 'run')).toBe('t1 start\nt2 hello');
  });

  it.each<[boolean, boolean, boolean, number, string]>([
    [true, true, true, 3, 'action'],
    [true, false, false, 3, 'run'],
    [false, false, true, 3, 'merged'],
    [false, false, true, 1, 'run'],
  ])('mode: action %s, node %s, merged %s, %d projects -> %s', (showAction, node, merged, n, mode) =>
    expect(logMode(showAction, node, merged, n)).toBe(mode),
  );
});

describe('collapsed groups from storage', () => {
  it.each<[string | null, Record<string, boolean>]>([
    [null, {}],
    ['x', {}],
    ['[1]', {}],
    ['null', {}],
    ['{"g1":true,"g2":false,"g3":"yes"}', { g1: true, g2: false }],
  ])('%s', (text, want) => expect(readCollapsedGroups(text)).toEqual(want));
});

describe('merged order from the tails', () => {
  // The tail merge must agree with sorting everything, ties included.
  it('matches a full sort for runs whose stamps only grow', () => {
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const ps = Array.from({ length: 6 }, (_, i) => project(i + 1, ['x', 'y', 'x', 'z', 'y', 'w'][i]));
    const logs: Record<string, LogLine[]> = {};
    for (const p of ps) {
      let t = 0;
      logs[p.id] = Array.from({ length: 300 }, (_, k) => {
        t += rand(3); // repeats stamps often, across and within projects
        return { seq: k + 1, ts: `2026-05-06 07:00:${String(t).padStart(4, '0')}`, stream: 'stdout', level: 'INFO', text: 't' };
      });
    }
    const input: VisibleInput = {
      mode: 'merged', projects: ps, selectedId: '', logsByProject: logs, clearedSeq: {}, scriptLines: [],
      actionClearedSeq: {}, level: 'ALL', search: '',
    };
    const key = (v: { name: string; projectId: string; line: LogLine }) => [v.line.ts, v.name, v.projectId, v.line.seq] as const;
    const want = ps
      .flatMap((p) => logs[p.id].map((line) => ({ name: p.name, projectId: p.id, line })))
      .sort((a, b) => {
        const [x, y] = [key(a), key(b)];
        for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return (x[i] as string) < (y[i] as string) ? -1 : 1;
        return (x[3] as number) - (y[3] as number);
      })
      .slice(-800)
      .map((v) => `${v.projectId}:${v.line.seq}`);
    expect(visibleLogLines(input).map((v) => v.key)).toEqual(want);
  });
});
