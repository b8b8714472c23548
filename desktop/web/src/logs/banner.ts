// A package-script run as the log panel's banner and the toolbar's cancel
// button show it, and when two reads of it are the same run state.

import { T } from '../texts';
import type { ScriptRun } from '../types';
import { scriptLabel, scriptTitle } from '../common/format';

export function sameScriptRun(a: ScriptRun | null, b: ScriptRun | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return (
    a.projectId === b.projectId &&
    a.script === b.script &&
    a.running === b.running &&
    a.cancelling === b.cancelling &&
    a.startedAt === b.startedAt &&
    a.finishedAt === b.finishedAt &&
    a.exitCode === b.exitCode &&
    a.errorMessage === b.errorMessage
  );
}

export function scriptRunText(run: ScriptRun): string {
  const shown = scriptTitle(run.script);
  if (run.running && run.cancelling) return T.runCancelling(shown);
  if (run.running) return T.runRunning(shown);
  if (run.errorMessage === T.cancelledMessage) return T.runCancelled(shown);
  if (run.exitCode !== null) return T.runExited(shown, run.exitCode);
  if (run.errorMessage) return T.runError(shown, run.errorMessage);
  return T.runEnded(shown);
}

export type BannerKind = 'running' | 'ok' | 'failed';

export function bannerKind(run: ScriptRun): BannerKind {
  if (run.running) return 'running';
  return run.exitCode === 0 && run.errorMessage !== T.cancelledMessage ? 'ok' : 'failed';
}

export function cancelText(run: ScriptRun): string {
  if (run.cancelling) return T.cancelling;
  const label = scriptLabel(run.script);
  return [...label].length <= 6 ? T.cancel + label : T.cancel;
}
