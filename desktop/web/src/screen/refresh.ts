// What the refresh loop keeps between its passes, and how one answer of a
// pass changes it: the runs seen, the package-script runs seen, and whether
// the log panel may switch to (and has switched to) the action log.

import { newRunIds } from '../logs/logs';
import type { ProjectView, ScriptRun } from '../types';

export interface LoopState {
  // Project id to the instance id of its run as last listed.
  instances: ReadonlyMap<string, string>;
  // Project id to the start time of its last package-script run seen.
  scriptStartedAt: ReadonlyMap<string, string>;
  // The log panel may switch to the action log by itself ...
  actionAllowed: boolean;
  // ... and has done so for the current script run.
  actionSwitched: boolean;
}

export const initialLoop: LoopState = {
  instances: new Map(),
  scriptStartedAt: new Map(),
  actionAllowed: true,
  actionSwitched: false,
};

export type PassAnswer =
  | { kind: 'lists'; projects: readonly ProjectView[] }
  | { kind: 'scriptRun'; projectId: string; run: ScriptRun };

export interface PassStep {
  state: LoopState;
  // Projects whose run is another one than last listed: their clear marks go.
  renewed: string[];
  // The project whose action-log clear mark goes back to 0: a new script run.
  actionReset: string | null;
  // The panel switches to the action log (and forgets its scroll anchor).
  showAction: boolean;
}

export function passStep(prev: LoopState, answer: PassAnswer): PassStep {
  if (answer.kind === 'lists') {
    const instances = new Map(prev.instances);
    const renewed = newRunIds(instances, answer.projects);
    return { state: { ...prev, instances }, renewed, actionReset: null, showAction: false };
  }
  const { projectId, run } = answer;
  let { actionAllowed, actionSwitched } = prev;
  let actionReset: string | null = null;
  let showAction = false;
  const before = prev.scriptStartedAt.get(projectId);
  if (before !== undefined && before !== run.startedAt) {
    actionReset = projectId;
    if (run.running) {
      actionAllowed = true;
      actionSwitched = true;
      showAction = true;
    }
  }
  const scriptStartedAt = new Map(prev.scriptStartedAt).set(projectId, run.startedAt);
  if (run.running && actionAllowed && !actionSwitched) {
    actionSwitched = true;
    showAction = true;
  }
  return { state: { instances: prev.instances, scriptStartedAt, actionAllowed, actionSwitched }, renewed: [], actionReset, showAction };
}

// The user's own moves on the action log: a project selected (the panel may
// switch again), a script started here or the banner's button (shown or not),
// the merged view turned on (it may not).
export function withActionLog(prev: LoopState, allowed: boolean, switched: boolean): LoopState {
  return { ...prev, actionAllowed: allowed, actionSwitched: switched };
}
