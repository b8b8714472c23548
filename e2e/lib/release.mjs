// A release of a newer version on a loopback HTTPS host: the application
// folder installed with `cmake --install`, a package of the next version made
// from it, a certificate made for this run, and the release host serving the
// release record and the package.

import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

const CMAKE = process.env.QV_CMAKE || 'cmake';

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 120000, ...opts });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${r.status} ${r.stderr}${r.stdout}`);
  return r.stdout;
}

// The application folder as the README's command makes it: `cmake --install`
// into a prefix puts bin/, resources/ and the marker into <prefix>/Quorvane,
// the folder `bundle` names.
export function installBundle(buildDir, bundle) {
  if (path.basename(bundle) !== 'Quorvane') throw new Error(`${bundle}: the application folder is named Quorvane`);
  run(CMAKE, ['--install', buildDir, '--prefix', path.dirname(bundle)]);
  for (const f of ['bin/quorvane-desktop', 'resources/quorvane', 'quorvane-bundle.json'])
    if (!fs.existsSync(path.join(bundle, f))) throw new Error(`the installed folder lacks ${f}`);
  return JSON.parse(fs.readFileSync(path.join(bundle, 'quorvane-bundle.json'), 'utf8')).version;
}

// Rewrites a version text inside a program: the same build, identifying
// itself as the next version wherever it reports its version (same length,
// only whole NUL-ended texts, so no other byte changes). Each program keeps
// its version text in one place that every use reads, in optimised builds
// too, so this works on a Release build as on any other.
function restamp(file, from, to) {
  if (from.length !== to.length) throw new Error('versions of different lengths');
  const buf = fs.readFileSync(file);
  const needle = Buffer.from(from + '\0');
  let count = 0;
  for (let i = buf.indexOf(needle); i !== -1; i = buf.indexOf(needle, i + 1)) {
    const before = buf[i - 1];
    if ((before >= 0x30 && before <= 0x39) || before === 0x2e) continue;  // part of a longer number
    buf.write(to, i, 'latin1');
    count++;
  }
  if (count === 0) throw new Error(`no version text ${from} in ${file}`);
  fs.writeFileSync(file, buf);
  return count;
}

// The package of version `to`: the installed folder with its programs and
// marker restamped, packed as Quorvane/ in a .tar.gz.
export function makePackage(bundle, stage, from, to) {
  const top = path.join(stage, 'Quorvane');
  fs.cpSync(bundle, top, { recursive: true });
  restamp(path.join(top, 'bin', 'quorvane-desktop'), from, to);
  restamp(path.join(top, 'resources', 'quorvane'), from, to);
  fs.writeFileSync(path.join(top, 'quorvane-bundle.json'), JSON.stringify({ id: 'app.quorvane.desktop', version: to }));
  const file = path.join(stage, `Quorvane-${to}-linux-x86_64.tar.gz`);
  run('tar', ['-C', stage, '-czf', file, 'Quorvane']);
  const sha512 = crypto.createHash('sha512').update(fs.readFileSync(file)).digest('base64');
  const desktopSha = crypto.createHash('sha256').update(fs.readFileSync(path.join(top, 'bin', 'quorvane-desktop'))).digest('hex');
  return { file, sha512, desktopSha };
}

// A certificate for 127.0.0.1 made for this run; the updater trusts it as
// its CA file, so certificate checking stays on.
export function makeCertificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  run('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert]);
  return { key, cert };
}

// The release host: the release record and the package; every request is
// kept in `requests`.
export async function startReleaseHost({ key, cert }, pkg, version) {
  const requests = [];
  const name = path.basename(pkg.file);
  let port = 0;
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
    requests.push(req.url);
    if (req.url === '/api/quorvane/release/current') {
      const body = JSON.stringify({
        code: 0,
        message: 'ok',
        data: {
          version,
          releaseNotes: '修复：更新后保留运行中的项目记录',
          updatePolicy: 'recommend',
          linux: { updater: { fileUrl: `https://127.0.0.1:${port}/files/${name}`, fileName: name, sha512: pkg.sha512 } },
        },
      });
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(body);
    } else if (req.url === `/files/${name}`) {
      const data = fs.readFileSync(pkg.file);
      res.writeHead(200, { 'content-type': 'application/gzip', 'content-length': data.length });
      res.end(data);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  port = server.address().port;
  return {
    url: `https://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((r) => {
      server.closeAllConnections?.();
      server.close(() => r());
    }),
  };
}
