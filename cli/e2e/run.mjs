// CTest entry: runs mcp.test.mjs with node's test runner, or reports a skip
// (status 77) when the SDK has not been installed with `npm ci` here.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
if (!fs.existsSync(path.join(here, 'node_modules', '@modelcontextprotocol', 'sdk', 'package.json'))) {
  console.error(`MCP SDK not installed: run "npm ci" in ${here}`);
  process.exit(77);
}
const r = spawnSync(process.execPath, ['--test', path.join(here, 'mcp.test.mjs')], { stdio: 'inherit' });
process.exit(r.status ?? 1);
