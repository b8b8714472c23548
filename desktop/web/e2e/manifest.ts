// The page-command manifest (commands.json, written from the desktop's
// command table) and the host's refusal of a call that does not fit it. The
// scripted host and the check of bridge.ts both judge calls by it, so a key
// renamed on either side fails outside the real window too.

export type KeyKind = 'text' | 'number' | 'boolean' | 'list' | 'config';

export interface ManifestKey {
  key: string;
  kind: KeyKind;
  optional: boolean;
}

export interface ManifestCommand {
  name: string;
  keys: ManifestKey[];
}

export interface Manifest {
  commands: ManifestCommand[];
}

export function commandOf(manifest: Manifest, name: string): ManifestCommand | undefined {
  return manifest.commands.find((c) => c.name === name);
}

// What the host's reader says it expected of each kind.
const EXPECTED: Record<KeyKind, string> = {
  text: 'a string',
  number: 'u64',
  boolean: 'a boolean',
  list: 'a sequence',
  config: 'struct RunConfig',
};

// Debug quoting of a text, as the host's reader shows a value it refused.
function quoted(s: string): string {
  let out = '"';
  for (const ch of s) {
    const c = ch.codePointAt(0)!;
    if (ch === '"') out += '\\"';
    else if (ch === '\\') out += '\\\\';
    else if (ch === '\n') out += '\\n';
    else if (ch === '\r') out += '\\r';
    else if (ch === '\t') out += '\\t';
    else if (c === 0) out += '\\0';
    else if (c < 0x20 || c === 0x7f) out += `\\u{${c.toString(16)}}`;
    else out += ch;
  }
  return out + '"';
}

// How the host's reader names a value it found, e.g. "integer `5`".
export function found(v: unknown): string {
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'boolean') return `boolean \`${v}\``;
  if (typeof v === 'number') return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === 'string') return 'string ' + quoted(v);
  if (Array.isArray(v)) return 'sequence';
  return 'map';
}

function fits(kind: KeyKind, v: unknown): boolean {
  switch (kind) {
    case 'text':
      return typeof v === 'string';
    case 'number':
      return typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
    case 'boolean':
      return typeof v === 'boolean';
    case 'list':
      return Array.isArray(v);
    case 'config':
      // The host reads a configuration from an object or from an array.
      return typeof v === 'object' && v !== null;
  }
}

// The host's failure text for a call, or null when it would run it. Keys are
// taken in the command's order and the first that cannot be had decides, as
// the host's binder does. The host itself passes over a key it does not take;
// here such a key is refused after the others, since it is mostly a renamed
// optional one that the host would silently read as absent.
export function refusal(manifest: Manifest, cmd: string, args: unknown): string | null {
  const command = commandOf(manifest, cmd);
  if (!command) return `Command ${cmd} not found`;
  // Absent or null arguments count as an empty object; any other non-object
  // has none of the keys.
  const given: Record<string, unknown> =
    args === null || args === undefined ? {} : typeof args === 'object' && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
  const bad = (key: string, inner: string) => `invalid args \`${key}\` for command \`${cmd}\`: ${inner}`;
  for (const k of command.keys) {
    const present = Object.prototype.hasOwnProperty.call(given, k.key);
    const v = present ? given[k.key] : undefined;
    if (k.optional && (v === undefined || v === null)) continue;
    if (!present) return bad(k.key, `command ${cmd} missing required key ${k.key}`);
    if (!fits(k.kind, v)) return bad(k.key, `invalid type: ${found(v)}, expected ${EXPECTED[k.kind]}`);
  }
  for (const key of Object.keys(given)) {
    if (!command.keys.some((k) => k.key === key)) return bad(key, `command ${cmd} takes no key ${key}`);
  }
  return null;
}
