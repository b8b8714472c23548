// CTest entry: runs one suite file with node's test runner, or reports a skip
// (status 77) when what it needs is missing: the MCP SDK (installed by
// `npm ci` in cli/e2e), Xvfb, openbox or xdotool.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const suite = process.argv[2];
const sdk = path.join(here, '..', 'cli', 'e2e', 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json');
if (!fs.existsSync(sdk)) {
  console.error(`MCP SDK not installed: run "npm ci" in ${path.dirname(path.dirname(path.dirname(sdk)))}`);
  process.exit(77);
}
for (const tool of ['Xvfb', 'openbox', 'xdotool']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
    console.error(`${tool} is not installed`);
    process.exit(77);
  }
}
const r = spawnSync(process.execPath, ['--test', '--test-reporter=spec', path.join(here, suite)], { stdio: 'inherit' });
process.exit(r.status ?? 1);
