// CTest entry for the page: type check, the unit tables, the production build
// and the browser flows. Exits 77 (skipped) when `npm ci` has not installed
// the packages here, or when Debian's chromium is missing.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const bin = (name) => path.join(here, 'node_modules', '.bin', name);
for (const tool of ['vite', 'vitest', 'tsc']) {
  if (!fs.existsSync(bin(tool))) {
    console.error(`page packages not installed: run "npm ci" in ${here}`);
    process.exit(77);
  }
}
const suite = process.argv[2] ?? 'all';
// The flows test the production bundle, built into a folder of this run's own
// so a concurrent build of dist/ for the application cannot disturb them.
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-web-dist-'));
process.on('exit', () => fs.rmSync(outDir, { recursive: true, force: true }));
const steps = [];
if (suite === 'unit' || suite === 'all') {
  steps.push([bin('tsc'), ['--noEmit', '-p', '.']]);
  steps.push([bin('vitest'), ['run', '--config', 'vitest.config.ts']]);
}
if (suite === 'e2e' || suite === 'all') {
  const chromium = process.env.QV_CHROMIUM ?? '/usr/bin/chromium';
  if (!fs.existsSync(chromium)) {
    console.error(`${chromium} not found: the browser flows need Debian's chromium`);
    process.exit(77);
  }
  steps.push([bin("vite"), ["build", "--logLevel", "warn", "--outDir", outDir]]);
  steps.push([bin('vitest'), ['run', '--config', 'vitest.e2e.config.ts']]);
}
for (const [cmd, args] of steps) {
  const r = spawnSync(cmd, args, { cwd: here, stdio: 'inherit', env: { ...process.env, QV_E2E_DIST: outDir } });
  if (r.status !== 0) process.exit(r.status ?? 1);
}
