// Small pure helpers shared by the frame, the screens and the dialogs.

import { SCRIPT_LABELS, T } from '../texts';

export type PlatformMark = 'windows' | 'mac' | 'linux';

export function platformMark(platform: string | null | undefined): PlatformMark {
  const p = (platform ?? '').toLowerCase();
  if (p.includes('win')) return 'windows';
  if (p.includes('mac')) return 'mac';
  return 'linux';
}

// The text shown for a failure: command failures arrive as plain strings.
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return T.operationFailed;
}

export function formatUptime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const rest = s % 60;
  if (h > 0) return `${h}${T.hours}${m}${T.minutes}`;
  if (m > 0) return `${m}${T.minutes}${rest}${T.seconds}`;
  return `${rest}${T.seconds}`;
}

// A value of a plain record by one of its own keys: a package script may be
// called "toString" or "constructor", which every object answers to.
export function ownEntry<V>(record: Readonly<Record<string, V>>, key: string): V | undefined {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

export function scriptLabel(script: string): string {
  return ownEntry(SCRIPT_LABELS, script) ?? script;
}

// The label, then the name in full-width parentheses when they differ.
export function scriptTitle(script: string): string {
  const label = scriptLabel(script);
  return label === script ? label : `${label}（${script}）`;
}

// "HH:MM:SS" out of "YYYY-MM-DD HH:MM:SS.mmm".
export function timeColumn(ts: string): string {
  return ts.slice(11, 19);
}

const COLORS = ['#9cdcfe', '#c586c0', '#4ec9b0', '#dcdcaa', '#ce9178', '#b5cea8'];

export function projectHash(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) >>> 0;
  return h;
}

export function projectColor(id: string): string {
  return COLORS[projectHash(id) % COLORS.length];
}
