// How the application ends when it is not the window that is closed: each
// stop signal, and the display going away (the X connection closes at the end
// of a session). Every way runs the same shut-down: the runs stop, server.json
// goes, and the program exits 0.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';

import * as h from './lib/harness.mjs';
import { startDesktop } from './lib/standalone.mjs';

// The engine's shutdown deadline, and a margin.
const SHUTDOWN_MS = 30000;

const ENDINGS = [
  // Closing the terminal that started scripts/run.sh.
  { name: 'SIGHUP', end: (sb, desk) => desk.proc.kill('SIGHUP') },
  { name: 'SIGTERM', end: (sb, desk) => desk.proc.kill('SIGTERM') },
  { name: 'SIGINT', end: (sb, desk) => desk.proc.kill('SIGINT') },
  // The X server ends under the program.
  { name: 'display lost', end: (sb) => sb.xvfb.kill('SIGKILL') },
];

for (const { name, end } of ENDINGS) {
  test(`${name} runs the shut-down`, { timeout: 120000 }, async () => {
    const sb = await h.Sandbox.create(`shutdown-${name.replace(/\W+/g, '-')}`);
    let ok = false;
    try {
      const dir = h.nodeProject(sb, 'web');
      const desk = await startDesktop(sb);
      const app = await desk.attach();
      await app.s.data('add_project', { path: dir });
      const run = await h.startedByCli(sb, 'web');
      assert.ok(fs.existsSync(sb.serverJson));

      end(sb, desk);
      const exit = await desk.exited(SHUTDOWN_MS);
      const log = fs.readFileSync(desk.logFile, 'utf8');
      assert.deepEqual(exit, { code: 0, signal: null }, `the program exits 0 after ${name}\n${log}`);
      assert.ok(!fs.existsSync(sb.serverJson), 'server.json is removed');
      assert.equal(await h.groupGone(run.pid), '', 'nothing of the run is left');
      await app.dropDriver();
      assert.equal(await sb.settledLeftovers(), '', 'nothing of the test is left running');
      ok = true;
    } finally {
      await sb.cleanup(!ok);
    }
  });
}
