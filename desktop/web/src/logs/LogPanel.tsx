// The log panel: its header of filters and actions, the package-script
// banner, and the log view that follows the newest line or holds its place.

import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { cmd } from '../bridge';
import { projectColor, scriptLabel, timeColumn } from '../common/format';
import { copyText, LineMemo, logBlocks, logMode, visibleLogLines, type LogMap, type LogMode, type MarkMap, type VisibleLine } from './logs';
import { bannerKind, scriptRunText } from './banner';
import { topAnchor } from './anchor';
import type { ScrollKeeping, ScrollMemory } from './scroll';
import { LEVELS, T } from '../texts';
import type { LogLine, ProjectView, ScriptRun } from '../types';

// The view's own choices and marks, which the main screen keeps for it.
export interface LogViewChoices {
  clearedSeq: MarkMap;
  scriptRun: ScriptRun | null;
  scriptLines: LogLine[];
  showAction: boolean;
  actionClearedSeq: MarkMap;
  search: string;
  level: string;
  follow: boolean;
  paused: boolean;
  merged: boolean;
}

// What the panel draws: the kept lines, the projects, the selection, the
// script run and the view's own choices and marks.
export interface LogPanelState extends ScrollKeeping, LogViewChoices {
  logsByProject: LogMap;
  projects: ProjectView[];
  selectedId: string;
}

export interface LogActions {
  setSearch: (search: string) => void;
  setLevel: (level: string) => void;
  setPaused: (on: boolean) => void;
  setMerged: (on: boolean) => void;
  // The "自动滚动" check.
  setFollow: (on: boolean) => void;
  showActionLog: (show: boolean) => void;
  clearDisplay: () => void;
  report: (e: unknown) => void;
}

export function LogPanel({ s, ops, project }: { s: LogPanelState; ops: LogActions; project: ProjectView }) {
  const isNode = project.buildType === 'node';
  const mode = logMode(s.showAction, isNode, s.merged, s.projects.length);
  const [memo] = useState(() => new LineMemo());
  const lines = useMemo(
    () =>
      visibleLogLines({
        mode,
        projects: s.projects,
        selectedId: s.selectedId,
        logsByProject: s.logsByProject,
        clearedSeq: s.clearedSeq,
        scriptLines: s.scriptLines,
        actionClearedSeq: s.actionClearedSeq,
        level: s.level,
        search: s.search,
      }, memo),
    // The project list changes identity every pass; the lines only depend on
    // its ids and names, so key the memo on those.
    [memo, mode, projectKey(s.projects, mode), s.selectedId, s.logsByProject, s.clearedSeq, s.scriptLines, s.actionClearedSeq, s.level, s.search],
  );
  const scriptRun = isNode && s.scriptRun && s.scriptRun.projectId === project.id ? s.scriptRun : null;
  const tab =
    mode === 'action' && scriptRun ? T.tabAction(scriptLabel(scriptRun.script)) : mode === 'merged' ? T.tabMerged : T.tabLog;

  const copy = () => {
    const text = copyText(lines, mode);
    try {
      navigator.clipboard.writeText(text).catch((e: unknown) => ops.report(e));
    } catch (e) {
      ops.report(e);
    }
  };

  return (
    <section className="panel">
      <div className="panel-header">
        <div className="panel-tab">
          {tab}
          {s.paused && <span className="paused-flag">{T.pausedFlag}</span>}
        </div>
        <div className="panel-actions">
          <input
            className="search"
            type="search"
            placeholder={T.searchLogs}
            aria-label={T.searchLogs}
            value={s.search}
            onChange={(e) => ops.setSearch(e.target.value)}
          />
          <select aria-label={T.logLevel} value={s.level} onChange={(e) => ops.setLevel(e.target.value)}>
            {LEVELS.map((l) => (
              <option key={l.value} value={l.value}>
                {l.label}
              </option>
            ))}
          </select>
          {s.projects.length > 1 && (
            <label className="check" title={T.mergeLogsTitle}>
              <input type="checkbox" checked={s.merged} onChange={(e) => ops.setMerged(e.target.checked)} />
              {T.mergeLogs}
            </label>
          )}
          <label className="check">
            <input type="checkbox" checked={s.follow} onChange={(e) => ops.setFollow(e.target.checked)} />
            {T.autoScroll}
          </label>
          <button type="button" aria-pressed={s.paused} onClick={() => ops.setPaused(!s.paused)}>
            {s.paused ? T.resume : T.pause}
          </button>
          <button type="button" onClick={ops.clearDisplay}>
            {T.clear}
          </button>
          {project.run?.instanceId && mode !== 'action' && (
            <button type="button" title={T.logFileTitle} onClick={() => cmd.revealLog(project.id).catch(ops.report)}>
              {T.logFile}
            </button>
          )}
          <button type="button" onClick={copy}>
            {T.copy}
          </button>
        </div>
      </div>
      {scriptRun && (
        <div className={'action-banner ' + bannerKind(scriptRun)}>
          <span className="action-text">{scriptRunText(scriptRun)}</span>
          <button type="button" onClick={() => ops.showActionLog(mode !== 'action')}>
            {mode === 'action' ? T.runLog : T.actionLog}
          </button>
        </div>
      )}
      <LogView s={s} setFollow={ops.setFollow} lines={lines} mode={mode} memo={memo} />
    </section>
  );
}

function projectKey(projects: readonly ProjectView[], mode: LogMode): string {
  return mode === 'merged' ? projects.map((p) => p.id + '\u0000' + p.name).join('\u0001') : '';
}

// Distance of the view's bottom edge from the content's bottom.
function distance(v: HTMLElement): number {
  return v.scrollHeight - v.scrollTop - v.clientHeight;
}

function setScroll(v: HTMLElement, mem: ScrollMemory, top: number) {
  v.scrollTop = top;
  mem.expected = v.scrollTop;
  mem.last = v.scrollTop;
}

// Scrolls the kept anchor line back to where it was; false when it is gone.
function holdAnchor(v: HTMLElement, mem: ScrollMemory): boolean {
  const el = mem.anchor && v.querySelector<HTMLElement>(`[data-log-key="${CSS.escape(mem.anchor.key)}"]`);
  if (!el || !mem.anchor) return false;
  const moved = el.getBoundingClientRect().top - v.getBoundingClientRect().top - mem.anchor.offset;
  if (Math.abs(moved) > 1) setScroll(v, mem, v.scrollTop + moved);
  return true;
}

function LogView(props: { s: LogPanelState; setFollow: (on: boolean) => void; lines: VisibleLine[]; mode: LogMode; memo: LineMemo }) {
  const { s, lines, mode, memo } = props;
  const view = s.logViewRef as RefObject<HTMLDivElement | null>;
  // For the size watch, made once: `paused` as of the last render.
  const pausedRef = useRef(s.paused);
  pausedRef.current = s.paused;

  // Before paint: stick to the bottom while following, else keep the anchor
  // line where it was.
  useLayoutEffect(() => {
    const v = view.current;
    if (!v) return;
    const mem = s.scrollRef.current;
    if (s.followingRef.current && !s.paused) {
      mem.anchor = null;
      if (distance(v) > 1) setScroll(v, mem, v.scrollHeight);
      return;
    }
    if (!mem.anchor) return;
    if (holdAnchor(v, mem)) return;
    if (!v.querySelector('[data-log-key]') && v.scrollTop !== 0) setScroll(v, mem, 0);
    mem.anchor = topAnchor(v);
  }, [lines, s.follow, s.paused, s.followingRef, s.scrollRef, view]);

  // A block out of sight has a guessed height until the browser lays it out,
  // which it does in a later frame than the one the lines changed in; the
  // same rules then hold the bottom or the reader's line again, before that
  // frame is painted.
  const [watch] = useState(() =>
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver(() => {
          const v = view.current;
          if (!v) return;
          const mem = s.scrollRef.current;
          if (s.followingRef.current && !pausedRef.current) {
            if (distance(v) > 1) setScroll(v, mem, v.scrollHeight);
          } else if (mem.anchor) {
            holdAnchor(v, mem);
          }
        }),
  );
  // Each block stops being watched as it goes (its ref's clean-up), so the
  // watch holds nothing once the view is gone.

  const onWheel = (e: React.WheelEvent<HTMLDivElement>) => {
    const v = e.currentTarget;
    if (e.deltaY >= 0 || e.ctrlKey || e.metaKey) return;
    if (v.scrollTop <= 0 || v.scrollHeight - v.clientHeight <= 1) return;
    const followAtTurn = s.follow;
    s.followingRef.current = false;
    requestAnimationFrame(() => {
      if (followAtTurn && !s.followingRef.current && distance(v) <= 8) s.followingRef.current = true;
    });
  };

  const onScroll = (e: React.UIEvent<HTMLDivElement>) => {
    const v = e.currentTarget;
    const mem = s.scrollRef.current;
    const pos = v.scrollTop;
    if (mem.expected !== null && Math.abs(pos - mem.expected) <= 2) {
      mem.expected = null;
      mem.last = pos;
      return;
    }
    mem.expected = null;
    const last = mem.last ?? pos;
    mem.last = pos;
    if (distance(v) <= 8) {
      mem.anchor = null;
      if (pos - last > 1) {
        s.followingRef.current = true;
        if (!s.follow) props.setFollow(true);
      } else if (s.follow) {
        s.followingRef.current = true;
      }
    } else {
      mem.anchor = topAnchor(v);
      s.followingRef.current = false;
      if (s.follow) props.setFollow(false);
    }
  };

  return (
    <div
      ref={view}
      className={'log-view' + (mode === 'merged' ? ' merged' : '')}
      onWheel={onWheel}
      onScroll={onScroll}
    >
      {lines.length === 0 ? (
        <div className="log-empty">{T.noLogs}</div>
      ) : (
        <LogLines lines={lines} merged={mode === 'merged'} selectedId={s.selectedId} watch={watch} memo={memo} />
      )}
    </div>
  );
}

const LINE_HEIGHT = 20;

const LogLines = memo(function LogLines({
  lines,
  merged,
  selectedId,
  watch,
  memo,
}: {
  lines: VisibleLine[];
  merged: boolean;
  selectedId: string;
  watch: ResizeObserver | null;
  memo: LineMemo;
}) {
  const blocks = logBlocks(lines);
  const keys = memo.blockKeys(blocks);
  return (
    <>
      {blocks.map((b, i) => (
        <LogBlock key={keys[i]} lines={b} merged={merged} selectedId={selectedId} watch={watch} />
      ))}
    </>
  );
});

// A block is drawn again only when one of its lines is another object; the
// lines of a pass mostly are the objects of the last one.
const LogBlock = memo(
  function LogBlock({
    lines,
    merged,
    selectedId,
    watch,
  }: {
    lines: VisibleLine[];
    merged: boolean;
    selectedId: string;
    watch: ResizeObserver | null;
  }) {
    const ref = useCallback(
      (el: HTMLDivElement | null) => {
        if (!el || !watch) return;
        watch.observe(el);
        return () => watch.unobserve(el);
      },
      [watch],
    );
    // Off screen the browser skips the block and takes this height, one line
    // per entry, until it has laid the block out once.
    return (
      <div ref={ref} className="log-block" style={{ containIntrinsicSize: `auto ${lines.length * LINE_HEIGHT}px` }}>
        {lines.map((l) => (
          <LogRow
            key={l.key}
            rowKey={l.key}
            projectId={l.projectId}
            name={l.name}
            ts={l.line.ts}
            level={l.line.level}
            stream={l.line.stream}
            text={l.line.text}
            merged={merged}
            current={merged && l.projectId === selectedId}
          />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.watch === b.watch &&
    a.merged === b.merged &&
    a.selectedId === b.selectedId &&
    a.lines.length === b.lines.length &&
    a.lines.every((l, i) => l === b.lines[i]),
);

// One line, compared by value: every read brings new line objects, and most
// of the 800 lines are the same as in the last pass.
const LogRow = memo(function LogRow(r: {
  rowKey: string;
  projectId: string;
  name: string;
  ts: string;
  level: string;
  stream: string;
  text: string;
  merged: boolean;
  current: boolean;
}) {
  return (
    <div
      data-log-key={r.rowKey}
      className={'log-line ' + r.level.toLowerCase() + ' ' + r.stream + (r.current ? ' current' : '')}
    >
      <span className="log-time" title={r.ts}>
        {timeColumn(r.ts)}
      </span>
      {r.merged && (
        <span className="log-project" style={{ color: projectColor(r.projectId) }} title={r.name}>
          {r.name}
        </span>
      )}
      <span className="log-text">{r.text}</span>
    </div>
  );
});
