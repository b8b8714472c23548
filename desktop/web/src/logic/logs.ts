// The log panel's data rules: when a fetched list counts as unchanged, how a
// pass's reads merge into the kept map, clear marks, and the visible lines.

import type { LogLine, ProjectView } from '../types';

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
      next[id] = got;
      changed = true;
    } else if (old) {
      next[id] = old;
    }
  }
  if (!changed && Object.keys(prev).length === Object.keys(next).length) return prev;
  return next;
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

export function visibleLogLines(v: VisibleInput): VisibleLine[] {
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
  const wrap = (p: { id: string; name: string }, line: LogLine): VisibleLine => ({
    key: `${p.id}:${line.seq}`,
    projectId: p.id,
    name: p.name,
    line,
  });
  if (v.mode === 'action') {
    if (!selected) return [];
    return filter(v.scriptLines, v.actionClearedSeq[selected.id] ?? 0, selected.name, false).map((l) => wrap(selected, l));
  }
  if (v.mode !== 'merged') {
    if (!selected) return [];
    return filter(v.logsByProject[selected.id] ?? [], v.clearedSeq[selected.id] ?? 0, selected.name, false).map((l) =>
      wrap(selected, l),
    );
  }
  const sources = v.projects.map((p) => ({
    p,
    lines: filter(v.logsByProject[p.id] ?? [], v.clearedSeq[p.id] ?? 0, p.name, true),
  }));
  return mergeTail(sources, MERGED_LIMIT).map(([p, l]) => wrap(p, l));
}

type Source = { p: { id: string; name: string }; lines: readonly LogLine[] };

// The merged order: stamp as text, then project name, then project id, then
// seq. Only the last `limit` lines are kept, so when every project's lines
// are already in that order (the usual case: a run's stamps only grow) they
// are taken from the tails, k-way, without sorting everything.
function mergeTail(sources: Source[], limit: number): [Source['p'], LogLine][] {
  const before = (a: Source['p'], x: LogLine, b: Source['p'], y: LogLine) =>
    (cmp(x.ts, y.ts) || cmp(a.name, b.name) || cmp(a.id, b.id) || x.seq - y.seq) < 0;
  const ordered = sources.every(({ lines }) => {
    for (let i = 1; i < lines.length; i++) {
      const x = lines[i - 1];
      const y = lines[i];
      if (x.ts > y.ts || (x.ts === y.ts && x.seq > y.seq)) return false;
    }
    return true;
  });
  if (!ordered) {
    const all: [Source['p'], LogLine][] = sources.flatMap(({ p, lines }) => lines.map((l) => [p, l] as [Source['p'], LogLine]));
    all.sort(([a, x], [b, y]) => (before(a, x, b, y) ? -1 : before(b, y, a, x) ? 1 : 0));
    return all.length > limit ? all.slice(all.length - limit) : all;
  }
  const at = sources.map((src) => src.lines.length - 1);
  const out: [Source['p'], LogLine][] = [];
  while (out.length < limit) {
    let best = -1;
    let bestLine: LogLine | null = null;
    for (let k = 0; k < sources.length; k++) {
      if (at[k] < 0) continue;
      const line = sources[k].lines[at[k]];
      // Stamps decide almost always; the full order only breaks their ties.
      if (
        bestLine === null ||
        line.ts > bestLine.ts ||
        (line.ts === bestLine.ts && before(sources[best].p, bestLine, sources[k].p, line))
      ) {
        best = k;
        bestLine = line;
      }
    }
    if (bestLine === null) break;
    out.push([sources[best].p, bestLine]);
    at[best]--;
  }
  return out.reverse();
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
