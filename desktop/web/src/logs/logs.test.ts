import { describe, expect, it } from 'vitest';
import {
  BLOCK_MAX,
  carryLines,
  clearActionMark,
  clearRunMarks,
  copyText,
  dropMarks,
  LineMemo,
  logBlocks,
  logMode,
  mergeLogs,
  newRunIds,
  sameLines,
  visibleLogLines,
  type VisibleInput,
} from './logs';
import { readCollapsedGroups } from '../common/storage';
import type { LogLine } from '../types';
import { lines, pid, project, snapshot } from '../../e2e/fixtures';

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

describe('carrying kept lines into a fresh read', () => {
  const old = lines(6, { from: 3 });
  const copy = (ls: LogLine[]) => ls.map((l) => ({ ...l }));
  // [case, fresh read, how many of the old objects lead the result]
  it.each<[string, LogLine[], number]>([
    ['the window moved on', copy(lines(8, { from: 5 })), 4],
    ['more lines, same start', copy(lines(9, { from: 3 })), 6],
    ['only new lines', copy(lines(3, { from: 9 })), 0],
    ['a new run with the same seqs', copy(lines(8, { from: 5, ts: '2026-05-06 08:00:00.000' })), 0],
    ['lines missing inside the overlap', copy([...lines(2, { from: 5 }), ...lines(4, { from: 8 })]), 0],
    ['fewer lines than the overlap', copy(lines(2, { from: 5 })), 0],
  ])('%s', (_, got, reused) => {
    const out = carryLines(old, got);
    expect(out).toEqual(got);
    expect(out.filter((l, i) => l === old[old.length - reused + i]).length).toBe(reused);
    if (reused === 0) expect(out).toBe(got);
  });
});

describe('merged view across passes', () => {
  // Passes over interleaved streams, made the way the refresh loop makes
  // them (each read merged into the kept map), must give what sorting
  // everything afresh gives, while the view's memory carries on.
  type Step = { add?: Record<string, [string, number][]>; restart?: string; drop?: string; clear?: boolean };
  const ps = [project(1, 'api'), project(2, 'web'), project(3, 'api'), project(4, 'db')];
  const T = (s: number) => `2026-05-06 07:00:${String(s).padStart(2, '0')}.000`;
  const steps: [string, Step][] = [
    ['first read', { add: { [ps[0].id]: [[T(1), 3], [T(2), 2]], [ps[1].id]: [[T(1), 2]], [ps[2].id]: [[T(2), 1]], [ps[3].id]: [[T(0), 4]] } }],
    ['equal stamps across projects', { add: { [ps[0].id]: [[T(3), 2]], [ps[1].id]: [[T(3), 2]], [ps[2].id]: [[T(3), 2]] } }],
    ['only one project writes', { add: { [ps[3].id]: [[T(4), 3]] } }],
    ['a line older than the rest', { add: { [ps[1].id]: [[T(1), 1]] } }],
    ['in order again', { add: { [ps[0].id]: [[T(5), 2]], [ps[1].id]: [[T(5), 1]] } }],
    ['cleared, then more lines', { clear: true, add: { [ps[2].id]: [[T(6), 2]] } }],
    ['a restart with lower stamps', { restart: ps[3].id, add: { [ps[3].id]: [[T(1), 2]] } }],
    ['a project removed', { drop: ps[0].id, add: { [ps[1].id]: [[T(7), 2]] } }],
  ];

  it('matches a full sort after every pass', () => {
    const store: Record<string, LogLine[]> = {};
    let kept: Record<string, LogLine[]> = {};
    let listed = [...ps];
    let cleared: Record<string, number> = {};
    const memo = new LineMemo();
    for (const [name, step] of steps) {
      if (step.drop) listed = listed.filter((p) => p.id !== step.drop);
      if (step.restart) store[step.restart] = [];
      if (step.clear) cleared = clearRunMarks(cleared, listed.map((p) => p.id), kept);
      for (const [id, runs] of Object.entries(step.add ?? {})) {
        const list = (store[id] ??= []);
        for (const [ts, n] of runs) {
          for (let i = 0; i < n; i++) list.push({ seq: (list.at(-1)?.seq ?? 0) + 1, ts, stream: 'stdout', level: 'INFO', text: name });
        }
      }
      const reads = new Map(listed.map((p) => [p.id, (store[p.id] ?? []).map((l) => ({ ...l }))]));
      kept = mergeLogs(kept, listed.map((p) => p.id), reads) as Record<string, LogLine[]>;
      const input: VisibleInput = {
        mode: 'merged', projects: listed, selectedId: '', logsByProject: kept, clearedSeq: cleared, scriptLines: [],
        actionClearedSeq: {}, level: 'ALL', search: '',
      };
      const want = listed
        .flatMap((p) => (kept[p.id] ?? []).filter((l) => l.seq > (cleared[p.id] ?? 0)).map((line) => ({ p, line })))
        .sort((a, b) =>
          a.line.ts !== b.line.ts ? (a.line.ts < b.line.ts ? -1 : 1)
          : a.p.name !== b.p.name ? (a.p.name < b.p.name ? -1 : 1)
          : a.p.id !== b.p.id ? (a.p.id < b.p.id ? -1 : 1)
          : a.line.seq - b.line.seq)
        .map(({ p, line }) => `${p.id}:${line.seq}:${line.ts}`);
      const got = visibleLogLines(input, memo).map((v) => `${v.key}:${v.line.ts}`);
      expect(got, name).toEqual(want);
    }
  });

  it('keeps each line\'s visible form from pass to pass', () => {
    const memo = new LineMemo();
    const p = project(1, 'a');
    const first = lines(5);
    const input = (ls: LogLine[]): VisibleInput => ({
      mode: 'run', projects: [p], selectedId: p.id, logsByProject: { [p.id]: ls }, clearedSeq: {}, scriptLines: [],
      actionClearedSeq: {}, level: 'ALL', search: '',
    });
    const a = visibleLogLines(input(first), memo);
    const b = visibleLogLines(input(carryLines(first, lines(7, { from: 3 }))), memo);
    expect(b[0]).toBe(a[2]);
    expect(b.map((v) => v.key)).toEqual([3, 4, 5, 6, 7, 8, 9].map((n) => `${p.id}:${n}`));
    // A renamed project gets new forms with the new name.
    const c = visibleLogLines({ ...input(first), projects: [{ ...p, name: 'b' }] }, memo);
    expect(c[0].name).toBe('b');
  });
});

describe('blocks of the log view', () => {
  const p = project(1, 'a');
  const q = project(2, 'b');
  const memo = new LineMemo();
  const view = (from: number, n: number) => lines(n, { from }).map((l) => memo.visible(p, l));
  const keys = (bs: { key: string }[][]) => bs.map((b) => b.map((l) => l.key).join(' '));

  it('cover the lines in order, none longer than the cap', () => {
    const ls = [...view(1, 300), ...lines(300, { from: 1 }).map((l) => memo.visible(q, l))];
    const bs = logBlocks(ls);
    expect(bs.flat()).toEqual(ls);
    expect(Math.max(...bs.map((b) => b.length))).toBeLessThanOrEqual(BLOCK_MAX);
    expect(bs.length).toBeGreaterThan(ls.length / BLOCK_MAX);
  });

  it('stay the same for lines kept from the last pass', () => {
    const before = keys(logBlocks(view(1, 800)));
    const after = keys(logBlocks(view(151, 800)));
    // Everything but the first block of the moved window and the last
    // block of the earlier one is found again, whole.
    const inner = before.slice(1, -1).filter((b) => Number(b.split(' ')[0].split(':')[1]) > 150);
    expect(inner.length).toBeGreaterThan(20);
    for (const b of inner) expect(after).toContain(b);
  });

  it('keep their keys while lines leave their start or join their end, and never share one', () => {
    const m = new LineMemo();
    // One object per line, as the refresh loop keeps them from pass to pass.
    const all = lines(400).map((l) => m.visible(p, l));
    const at = (from: number, n: number) => all.slice(from - 1, from - 1 + n);
    const pass = (ls: ReturnType<typeof at>) => {
      const bs = logBlocks(ls);
      return new Map(m.blockKeys(bs).map((k, i) => [k, bs[i].map((l) => l.line.seq)]));
    };
    const first = pass(at(1, 300));
    const next = pass(at(11, 300));
    // Every block of the first pass that still has lines keeps its key; the
    // first one lost its first ten lines, the last one gained ten.
    for (const [key, seqs] of first) {
      const kept = seqs.filter((n) => n > 10);
      if (kept.length) expect(next.get(key)?.slice(0, kept.length)).toEqual(kept);
    }
    // A line let in between two lines of one block splits it in two.
    const split = at(11, 300);
    // A line of another project that closes a block where it stands.
    const extra = lines(200, { from: 9000 })
      .map((l) => m.visible(q, l))
      .find((l) => logBlocks([l, split[0]]).length === 2)!;
    const withExtra = [...split.slice(0, 150), extra, ...split.slice(150)];
    const keys = m.blockKeys(logBlocks(withExtra));
    expect(new Set(keys).size).toBe(keys.length);
  });
});
