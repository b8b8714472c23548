// The page's imports run one way: `screen/` composes the panes and hands
// them the operations; no feature folder reaches back into it, and no
// module imports itself through others.

import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

const root = path.dirname(new URL(import.meta.url).pathname);
const FEATURES = ['sidebar', 'workbench', 'logs', 'dialogs', 'common'];

function sources(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return sources(p);
    return /\.tsx?$/.test(e.name) ? [p] : [];
  });
}

// Every module a file names: static imports and re-exports, side-effect
// imports and dynamic imports.
function specifiers(text: string): string[] {
  const out: string[] = [];
  const re = /\bfrom\s*['"]([^'"]+)['"]|\bimport\s*['"]([^'"]+)['"]|\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g;
  for (const m of text.matchAll(re)) out.push(m[1] ?? m[2] ?? m[3]);
  return out;
}

// The file a relative specifier names inside src/, or null (a package, or
// something outside src/ such as the e2e fixtures).
function resolve(from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), spec);
  if (path.relative(root, base).startsWith('..')) return null;
  for (const p of [base, base + '.ts', base + '.tsx', path.join(base, 'index.ts')]) {
    if (fs.existsSync(p) && fs.statSync(p).isFile()) return p;
  }
  return base;
}

const files = sources(root);
const rel = (p: string) => path.relative(root, p);
const edges = new Map(
  files.map((f) => [f, specifiers(fs.readFileSync(f, 'utf8')).map((s) => resolve(f, s)).filter((p): p is string => p !== null)]),
);

describe('the page imports', () => {
  it('are read from the sources', () => {
    expect(specifiers("import a from './a';\nexport { b } from \"../b\";\nimport './c.css';\nconst d = import('./d');")).toEqual([
      './a',
      '../b',
      './c.css',
      './d',
    ]);
    expect(edges.get(path.join(root, 'screen', 'MainScreen.tsx'))).toContain(path.join(root, 'sidebar', 'Sidebar.tsx'));
  });

  it('never reach screen/ from a feature folder', () => {
    const back = files
      .filter((f) => FEATURES.includes(rel(f).split(path.sep)[0]))
      .flatMap((f) => edges.get(f)!.filter((t) => rel(t).split(path.sep)[0] === 'screen').map((t) => `${rel(f)} -> ${rel(t)}`));
    expect(back).toEqual([]);
  });

  it('form no circle, between modules nor between folders', () => {
    // The files at the top (the entry, the bridge, the records and texts)
    // stand each for itself.
    const folder = (f: string) => rel(f).split(path.sep)[0];
    const folders = new Map<string, string[]>();
    for (const [f, targets] of edges) {
      const out = folders.get(folder(f)) ?? [];
      for (const t of targets) if (folder(t) !== folder(f) && !out.includes(folder(t))) out.push(folder(t));
      folders.set(folder(f), out);
    }
    expect(circles(new Map([...edges].map(([f, ts]) => [rel(f), ts.map(rel)])))).toEqual([]);
    expect(circles(folders)).toEqual([]);
  });
});

// Each circle of a graph, as the path that closes it.
function circles(graph: Map<string, string[]>): string[] {
  const found: string[] = [];
  const state = new Map<string, 'open' | 'done'>();
  const walk = (n: string, trail: string[]) => {
    if (state.get(n) === 'done') return;
    if (state.get(n) === 'open') {
      found.push([...trail.slice(trail.indexOf(n)), n].join(' -> '));
      return;
    }
    state.set(n, 'open');
    for (const t of graph.get(n) ?? []) walk(t, [...trail, n]);
    state.set(n, 'done');
  };
  for (const n of graph.keys()) walk(n, []);
  return found;
}
