import { describe, expect, it } from 'vitest';
import { project, snapshot } from '../../e2e/fixtures';
import type { ProjectView, ScriptRun } from '../types';
import { initialLoop, passStep, withActionLog, type PassAnswer } from './refresh';

const web = project(1, 'web', { buildType: 'node' }, 'running');
const api = project(2, 'api', {}, 'running');
const withRun = (p: ProjectView, instanceId: string): ProjectView => ({ ...p, run: snapshot(p.id, 'running', { instanceId }) });
const lists = (...projects: ProjectView[]): PassAnswer => ({ kind: 'lists', projects });
const script = (startedAt: string, running: boolean): PassAnswer => {
  const run: ScriptRun = {
    projectId: web.id,
    script: 'build',
    running,
    cancelling: false,
    startedAt,
    finishedAt: running ? '' : 'f',
    exitCode: running ? null : 0,
    errorMessage: '',
  };
  return { kind: 'scriptRun', projectId: web.id, run };
};

// A user's move on the action log between answers: [allowed, switched].
type Move = PassAnswer | [boolean, boolean];
// Each answer's outcome as [renewed runs, action mark reset, switch to the action log].
type Outcome = [string[], string | null, boolean];
const none: Outcome = [[], null, false];

describe('one pass after another', () => {
  it.each<[string, Move[], Outcome[], [boolean, boolean]]>([
    ['first lists: nothing renewed', [lists(web, api)], [none], [true, false]],
    [
      'a run with another instance drops its marks once',
      [lists(web, api), lists(withRun(web, 'i2'), api), lists(withRun(web, 'i2'), api)],
      [none, [[web.id], null, false], none],
      [true, false],
    ],
    [
      'a project listed again after a gap counts from its last run',
      [lists(web), lists(api), lists(withRun(web, 'i9'))],
      [none, none, [[web.id], null, false]],
      [true, false],
    ],
    ['a running script switches once', [script('s1', true), script('s1', true)], [[[], null, true], none], [true, true]],
    ['a finished script does not switch', [script('s1', false)], [none], [true, false]],
    [
      'after the user went back, the same run stays away',
      [script('s1', true), [false, false], script('s1', true), script('s1', false)],
      [[[], null, true], none, none],
      [false, false],
    ],
    [
      'the next run switches again and resets its mark',
      [script('s1', true), [false, false], script('s2', true)],
      [[[], null, true], [[], web.id, true]],
      [true, true],
    ],
    [
      'a new run that already ended resets the mark only',
      [script('s1', true), script('s2', false)],
      [[[], null, true], [[], web.id, false]],
      [true, true],
    ],
    ['with the merged view on, a running script stays away', [[false, false], script('s1', true)], [none], [false, false]],
    [
      'a script started here counts as switched',
      [[true, true], script('s1', true)],
      [none],
      [true, true],
    ],
  ])('%s', (_, moves, outcomes, flags) => {
    let state = initialLoop;
    const got: Outcome[] = [];
    for (const m of moves) {
      if (Array.isArray(m)) {
        state = withActionLog(state, m[0], m[1]);
        continue;
      }
      const step = passStep(state, m);
      got.push([step.renewed, step.actionReset, step.showAction]);
      state = step.state;
    }
    expect(got).toEqual(outcomes);
    expect([state.actionAllowed, state.actionSwitched]).toEqual(flags);
  });

  it('leaves the state it was given as it was', () => {
    const first = passStep(initialLoop, lists(web));
    passStep(first.state, script('s1', true));
    passStep(first.state, lists(withRun(web, 'i3')));
    expect(initialLoop.instances.size).toBe(0);
    expect([...first.state.instances]).toEqual([[web.id, web.run?.instanceId]]);
    expect(first.state.scriptStartedAt.size).toBe(0);
  });
});
