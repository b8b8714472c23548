// The refresh loop: one pass at once (the pause rule lifted), then one every
// 700 ms whether or not the last has finished. Passes overlap; each takes a
// number when its lists arrive and gives up once a newer one has. It starts
// again from the beginning whenever the selection or the merged view changes.

import { startTransition, useEffect, type Dispatch, type MutableRefObject } from 'react';
import { cmd } from '../bridge';
import { errorText } from '../common/format';
import { carryLines, type LogMap } from '../logs/logs';
import type { GroupView, LogLine, ProjectView, ScriptRun } from '../types';
import { passStep, type LoopState, type PassAnswer } from './refresh';
import type { LinesAction, ListsAction, LogAction } from './state';

export const REFRESH_MS = 700;

export interface RefreshWiring {
  selectedId: string;
  merged: boolean;
  // Read when the answers arrive, never as captured when a pass started.
  loop: MutableRefObject<LoopState>;
  pausedRef: MutableRefObject<boolean>;
  mergedRef: MutableRefObject<boolean>;
  logsRef: MutableRefObject<LogMap>;
  lists: Dispatch<ListsAction>;
  log: Dispatch<LogAction>;
  lines: Dispatch<LinesAction>;
  forgetAnchor: () => void;
  report: (text: string) => void;
}

export function useRefresh(w: RefreshWiring) {
  const { selectedId, merged } = w;
  useEffect(() => {
    let stopped = false;
    let counter = 0;
    const step = (answer: PassAnswer) => {
      const s = passStep(w.loop.current, answer);
      w.loop.current = s.state;
      return s;
    };
    const pass = async (first: boolean) => {
      let error: string | null = null;
      const note = (e: unknown) => {
        if (error === null) error = errorText(e);
      };
      let ps: ProjectView[];
      let gs: GroupView[];
      try {
        [ps, gs] = await Promise.all([cmd.listProjects(), cmd.listGroups()]);
      } catch (e) {
        if (!stopped) w.report(errorText(e));
        return;
      }
      if (stopped) return;
      w.lists({ type: 'listsRead', projects: ps, groups: gs });
      const n = ++counter;
      const stale = () => stopped || n !== counter;

      const { renewed } = step({ kind: 'lists', projects: ps });
      if (renewed.length > 0) w.log({ type: 'runsRenewed', ids: renewed });

      const selected = ps.find((p) => p.id === selectedId) ?? null;
      const isNode = selected?.buildType === 'node';
      let run: ScriptRun | null = null;
      let runRead = false;
      if (selected && isNode) {
        try {
          run = await cmd.scriptRun(selected.id);
          runRead = true;
        } catch (e) {
          note(e);
        }
      }
      if (stale()) return;

      if (run && selected) {
        const { actionReset, showAction } = step({ kind: 'scriptRun', projectId: selected.id, run });
        if (showAction) w.forgetAnchor();
        w.log({ type: 'scriptRunRead', run, actionReset, showAction });
      } else if (runRead || !isNode) {
        w.log({ type: 'scriptRunGone' });
      }

      if (w.pausedRef.current && !first) {
        if (error !== null) w.report(error);
        return;
      }

      const targets = w.mergedRef.current ? ps : selected ? [selected] : [];
      const fetched = new Map<string, LogLine[]>();
      const reads: Promise<unknown>[] = targets.map((p) =>
        cmd.getLogs(p.id).then(
          // Each answer takes over the kept objects of the lines it repeats
          // at once, so the repeated lines it brought die young: the
          // collector then copies a pass's new lines only, not every line of
          // every answer still waiting for the others.
          (b) => void fetched.set(p.id, carryLines(w.logsRef.current[p.id], b.lines)),
          (e) => note(e),
        ),
      );
      if (selected && isNode && run) {
        reads.push(
          cmd.scriptLogs(selected.id).then(
            (b) => {
              if (!stale()) w.log({ type: 'scriptLinesRead', lines: b.lines });
            },
            (e) => note(e),
          ),
        );
      }
      await Promise.all(reads);
      if (stale()) return;
      if (error !== null) w.report(error);
      const listed = ps.map((p) => p.id);
      // A user-timing mark: profilers (and the page's speed check) see where
      // a pass's logs have arrived and the rendering starts. Only the last
      // one is kept, or the timeline would grow for as long as the window lives.
      performance.clearMarks('quorvane:logs');
      performance.mark('quorvane:logs');
      // A transition: React renders the new lines in slices between frames,
      // so a pass over many projects never blocks the window for long.
      startTransition(() => w.lines({ type: 'logsRead', listed, fetched }));
    };
    pass(true);
    const timer = setInterval(() => pass(false), REFRESH_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
    // The wiring's refs and dispatchers keep their identity; only these two
    // restart the loop.
  }, [selectedId, merged]); // eslint-disable-line react-hooks/exhaustive-deps
}
