// The log panel's data rules: when a fetched list counts as unchanged, how a
// pass's reads merge into the kept map, clear marks, and the visible lines.

import type { LogLine, ProjectView } from '../types';
import { projectHash } from '../common/format';

export type LogMap = Readonly<Record<string, LogLine[]>>;
export type MarkMap = Readonly<Record<string, number>>;

// Unchanged: same length and the same first and last lines. The time stamps
// are compared too, because `seq` restarts at 1 with every run: a new run
// that has as many lines as the last one must not keep the old lines.
export function sameLines(a: readonly LogLine[] | undefined, b: readonly LogLine[]): boolean {
  if (!a || a.length !== b.length) return false;
  if (a.length === 0) return true;
  const [af, al, bf, bl] = [a[0], a[a.length - 1], b[0], b[b.length - 1]];
  return af.seq === bf.seq && al.seq === bl.seq && af.ts === bf.ts && al.ts === bl.ts;
}

// Merges one pass's reads: fetched lines replace a project's entry unless
// unchanged; a project not read (or whose read failed) keeps its lines;
// projects no longer listed are dropped. Nothing changed: the same object.
export function mergeLogs(prev: LogMap, listedIds: readonly string[], fetched: ReadonlyMap<string, LogLine[]>): LogMap {
  const next: Record<string, LogLine[]> = {};
  let changed = false;
  for (const id of listedIds) {
    const old = prev[id];
    const got = fetched.get(id);
    if (got && !sameLines(old, got)) {
      next[id] = carryLines(old, got);
      changed = true;
    } else if (old) {
      next[id] = old;
    }
  }
  if (!changed && Object.keys(prev).length === Object.keys(next).length) return prev;
  return next;
}

// A read mostly repeats the lines kept from the last one: the window has moved
// on by the lines written since. Those lines keep their objects, so what is
// worked out per line (its visible form, its row, the order of the list) is
// not done again. The overlap is trusted as `sameLines` trusts a list: every
// seq in step and the stamps equal at both of its ends.
export function carryLines(old: readonly LogLine[] | undefined, got: LogLine[]): LogLine[] {
  if (!old || old.length === 0 || got.length === 0) return got;
  const first = got[0];
  let lo = 0;
  let hi = old.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (old[mid].seq < first.seq) lo = mid + 1;
    else hi = mid;
  }
  const n = old.length - lo;
  if (n === 0 || n > got.length) return got;
  if (old[lo].ts !== first.ts || old[old.length - 1].ts !== got[n - 1].ts) return got;
  for (let i = 0; i < n; i++) if (old[lo + i].seq !== got[i].seq) return got;
  const out = old.slice(lo);
  for (let i = n; i < got.length; i++) out.push(got[i]);
  return out;
}

// Clear marks belong to one run: when a project's run instance changes, its
// mark must go, or a restart would hide the first lines of the new run.
// Returns the projects whose instance changed since the last call and
// records the instances now listed in `seen` (project id to instance id).
export function newRunIds(seen: Map<string, string>, projects: readonly ProjectView[]): string[] {
  const out: string[] = [];
  for (const p of projects) {
    const before = seen.get(p.id);
    if (before !== undefined && before !== (p.run?.instanceId ?? '')) out.push(p.id);
    seen.set(p.id, p.run?.instanceId ?? '');
  }
  return out;
}

// The marks without those of `ids`; the same object when none was set.
export function dropMarks(marks: MarkMap, ids: readonly string[]): MarkMap {
  if (!ids.some((id) => id in marks)) return marks;
  const next = { ...marks };
  for (const id of ids) delete next[id];
  return next;
}

export type LogMode = 'action' | 'merged' | 'run';

export function logMode(showAction: boolean, selectedIsNode: boolean, merged: boolean, projectCount: number): LogMode {
  if (showAction && selectedIsNode) return 'action';
  if (merged && projectCount > 1) return 'merged';
  return 'run';
}

export interface VisibleLine {
  key: string;
  projectId: string;
  name: string;
  line: LogLine;
}

export interface VisibleInput {
  mode: LogMode;
  projects: readonly ProjectView[];
  selectedId: string;
  logsByProject: LogMap;
  clearedSeq: MarkMap;
  scriptLines: readonly LogLine[];
  actionClearedSeq: MarkMap;
  level: string;
  search: string;
}

export const MERGED_LIMIT = 800;

// What the log view keeps between passes so a pass only works on its new
// lines: each line's visible form (stable while the line object is, which
// `carryLines` keeps so) and whether each project's list is in merge order.
export class LineMemo {
  private wrapped = new WeakMap<LogLine, VisibleLine>();
  private order = new Map<string, { lines: readonly LogLine[]; ordered: boolean }>();
  private blockOf = new WeakMap<VisibleLine, string>();

  visible(p: { id: string; name: string }, line: LogLine): VisibleLine {
    const had = this.wrapped.get(line);
    if (had && had.projectId === p.id && had.name === p.name) return had;
    const v = { key: `${p.id}:${line.seq}`, projectId: p.id, name: p.name, line };
    this.wrapped.set(line, v);
    return v;
  }

  // In order: stamps never fall, and seqs grow among equal stamps. A list
  // that starts with a run of the last list's own objects inherits the
  // answer for them; only the lines after that run are compared.
  ordered(projectId: string, lines: readonly LogLine[]): boolean {
    const last = this.order.get(projectId);
    if (last && last.lines === lines) return last.ordered;
    let from = 1;
    let ordered = true;
    if (last && lines.length > 0) {
      const at = last.lines.indexOf(lines[0]);
      if (at >= 0) {
        let n = 0;
        while (at + n < last.lines.length && n < lines.length && last.lines[at + n] === lines[n]) n++;
        if (at + n === last.lines.length) {
          ordered = last.ordered;
          from = Math.max(1, n);
        }
      }
    }
    if (ordered) ordered = inOrder(lines, from);
    this.order.set(projectId, { lines, ordered });
    return ordered;
  }

  // A key per block that stays with the block while lines leave its start
  // (the oldest drop off the top of the view) or join its end: a block takes
  // the key its first line had, or that line's own key for a new block. So
  // the browser keeps the block's lines instead of making them anew.
  blockKeys(blocks: readonly (readonly VisibleLine[])[]): string[] {
    const used = new Set<string>();
    return blocks.map((b) => {
      let key = this.blockOf.get(b[0]) ?? b[0].key;
      // A block split in two by a line put between its lines: the second
      // part starts afresh.
      if (used.has(key)) key = b[0].key;
      if (used.has(key)) key = `${b[0].key}#${used.size}`;
      used.add(key);
      for (const l of b) this.blockOf.set(l, key);
      return key;
    });
  }

  // Projects no longer merged are forgotten with their lines.
  keepOnly(ids: ReadonlySet<string>) {
    for (const id of this.order.keys()) if (!ids.has(id)) this.order.delete(id);
  }
}

function inOrder(lines: readonly LogLine[], from: number): boolean {
  for (let i = from; i < lines.length; i++) {
    const x = lines[i - 1];
    const y = lines[i];
    if (x.ts > y.ts || (x.ts === y.ts && x.seq > y.seq)) return false;
  }
  return true;
}

export function visibleLogLines(v: VisibleInput, memo: LineMemo = new LineMemo()): VisibleLine[] {
  const needle = v.search.trim().toLowerCase();
  const filter = (list: readonly LogLine[], mark: number, name: string, merged: boolean): readonly LogLine[] => {
    // The common case (no mark, all levels, no search) allocates nothing.
    if (mark <= 0 && v.level === 'ALL' && !needle) return list;
    const prefix = merged ? name.toLowerCase() + '\n' : '';
    return list.filter(
      (line) =>
        line.seq > mark &&
        (v.level === 'ALL' || line.level === v.level) &&
        (!needle || (prefix + line.text.toLowerCase()).includes(needle)),
    );
  };
  const selected = v.projects.find((p) => p.id === v.selectedId);
  if (v.mode === 'action') {
    if (!selected) return [];
    return filter(v.scriptLines, v.actionClearedSeq[selected.id] ?? 0, selected.name, false).map((l) => memo.visible(selected, l));
  }
  if (v.mode !== 'merged') {
    if (!selected) return [];
    return filter(v.logsByProject[selected.id] ?? [], v.clearedSeq[selected.id] ?? 0, selected.name, false).map((l) =>
      memo.visible(selected, l),
    );
  }
  memo.keepOnly(new Set(v.projects.map((p) => p.id)));
  const sources = v.projects.map((p) => {
    const all = v.logsByProject[p.id] ?? [];
    // A filtered list keeps the order of the list it was taken from.
    return { p, lines: filter(all, v.clearedSeq[p.id] ?? 0, p.name, true), ordered: memo.ordered(p.id, all) };
  });
  return mergeTail(sources, MERGED_LIMIT).map(([p, l]) => memo.visible(p, l));
}

type Source = { p: { id: string; name: string }; lines: readonly LogLine[]; ordered: boolean };

// The merged order: stamp as text, then project name, then project id, then
// seq. Only the last `limit` lines are kept, so when every project's lines
// are already in that order (the usual case: a run's stamps only grow) they
// are taken from the tails, k-way through a heap, without sorting everything.
function mergeTail(sources: Source[], limit: number): [Source['p'], LogLine][] {
  const before = (a: Source['p'], x: LogLine, b: Source['p'], y: LogLine) =>
    (cmp(x.ts, y.ts) || cmp(a.name, b.name) || cmp(a.id, b.id) || x.seq - y.seq) < 0;
  if (!sources.every((s) => s.ordered)) {
    const all: [Source['p'], LogLine][] = sources.flatMap(({ p, lines }) => lines.map((l) => [p, l] as [Source['p'], LogLine]));
    all.sort(([a, x], [b, y]) => (before(a, x, b, y) ? -1 : before(b, y, a, x) ? 1 : 0));
    return all.length > limit ? all.slice(all.length - limit) : all;
  }
  const at = sources.map((src) => src.lines.length - 1);
  // A max-heap of the sources by their last line not yet taken.
  const heap = sources.map((_, k) => k).filter((k) => at[k] >= 0);
  const above = (j: number, k: number) => {
    const x = sources[j].lines[at[j]];
    const y = sources[k].lines[at[k]];
    // Stamps decide almost always; the full order only breaks their ties.
    return x.ts > y.ts || (x.ts === y.ts && before(sources[k].p, y, sources[j].p, x));
  };
  const down = (i: number) => {
    for (;;) {
      const l = 2 * i + 1;
      const r = l + 1;
      let top = i;
      if (l < heap.length && above(heap[l], heap[top])) top = l;
      if (r < heap.length && above(heap[r], heap[top])) top = r;
      if (top === i) return;
      [heap[i], heap[top]] = [heap[top], heap[i]];
      i = top;
    }
  };
  for (let i = (heap.length >> 1) - 1; i >= 0; i--) down(i);
  const out: [Source['p'], LogLine][] = [];
  while (out.length < limit && heap.length > 0) {
    const k = heap[0];
    out.push([sources[k].p, sources[k].lines[at[k]]]);
    at[k]--;
    if (at[k] < 0) {
      heap[0] = heap[heap.length - 1];
      heap.pop();
    }
    down(0);
  }
  return out.reverse();
}

// The log view draws its lines in blocks, so a pass redraws only the blocks
// whose lines changed and the browser lays out and paints only the blocks in
// sight. Where a block ends depends on its last line alone (a hash of the
// line's project and seq picks one line in BLOCK_SPLIT), not on where the
// block began, so lines kept from the last pass fall into the same blocks as
// before and only the edges of the view change. The cap only bounds a rare
// long stretch without an end. Blocks are small: new lines join the last
// block, which is in sight when they come, so the browser lays all of them
// out before the view scrolls past them; and a block near the view's edge is
// laid out whole.
export const BLOCK_SPLIT = 8;
export const BLOCK_MAX = 240;

export function logBlocks(lines: readonly VisibleLine[]): VisibleLine[][] {
  const salt = new Map<string, number>();
  const out: VisibleLine[][] = [];
  let block: VisibleLine[] = [];
  for (const l of lines) {
    block.push(l);
    let h = salt.get(l.projectId);
    if (h === undefined) salt.set(l.projectId, (h = projectHash(l.projectId)));
    if (mix(l.line.seq ^ h) % BLOCK_SPLIT === 0 || block.length === BLOCK_MAX) {
      out.push(block);
      block = [];
    }
  }
  if (block.length) out.push(block);
  return out;
}

// Spreads neighbouring seqs over the whole range (a 32-bit finaliser).
function mix(x: number): number {
  x = Math.imul(x ^ (x >>> 16), 0x85ebca6b);
  x = Math.imul(x ^ (x >>> 13), 0xc2b2ae35);
  return (x ^ (x >>> 16)) >>> 0;
}

function cmp(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function copyText(lines: readonly VisibleLine[], mode: LogMode): string {
  return lines
    .map((l) => (mode === 'merged' ? `${l.line.ts} [${l.name}] ${l.line.text}` : `${l.line.ts} ${l.line.text}`))
    .join('\n');
}

function lastSeq(lines: readonly LogLine[] | undefined): number {
  return lines && lines.length ? lines[lines.length - 1].seq : 0;
}

// "清空显示": the marks after a clear in the run or merged log.
export function clearRunMarks(marks: MarkMap, projectIds: readonly string[], logs: LogMap): MarkMap {
  const next = { ...marks };
  for (const id of projectIds) next[id] = lastSeq(logs[id]);
  return next;
}

export function clearActionMark(marks: MarkMap, projectId: string, scriptLines: readonly LogLine[]): MarkMap {
  return { ...marks, [projectId]: lastSeq(scriptLines) };
}
