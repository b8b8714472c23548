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
    if (before !== undefined && before !== p.run.instanceId) out.push(p.id);
    seen.set(p.id, p.run.instanceId);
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
  const keep = (line: LogLine, mark: number, name: string, merged: boolean) => {
    if (line.seq <= mark) return false;
    if (v.level !== 'ALL' && line.level !== v.level) return false;
    if (!needle) return true;
    const hay = merged ? name + '\n' + line.text : line.text;
    return hay.toLowerCase().includes(needle);
  };
  const selected = v.projects.find((p) => p.id === v.selectedId);
  if (v.mode === 'action') {
    if (!selected) return [];
    const mark = v.actionClearedSeq[selected.id] ?? 0;
    return v.scriptLines
      .filter((l) => keep(l, mark, selected.name, false))
      .map((line) => ({ key: `${selected.id}:${line.seq}`, projectId: selected.id, name: selected.name, line }));
  }
  const chosen = v.mode === 'merged' ? v.projects : selected ? [selected] : [];
  const out: VisibleLine[] = [];
  for (const p of chosen) {
    const mark = v.clearedSeq[p.id] ?? 0;
    for (const line of v.logsByProject[p.id] ?? []) {
      if (keep(line, mark, p.name, v.mode === 'merged'))
        out.push({ key: `${p.id}:${line.seq}`, projectId: p.id, name: p.name, line });
    }
  }
  if (v.mode !== 'merged') return out;
  out.sort(
    (a, b) =>
      cmp(a.line.ts, b.line.ts) || cmp(a.name, b.name) || cmp(a.projectId, b.projectId) || a.line.seq - b.line.seq,
  );
  return out.length > MERGED_LIMIT ? out.slice(out.length - MERGED_LIMIT) : out;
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
