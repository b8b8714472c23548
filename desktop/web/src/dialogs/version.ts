// The version a package script writes into the manifests: the same grammar the
// engine checks before it touches a file (Semantic Versioning 2.0.0, at most
// 64 characters after trimming), so "执行" is only offered for what it accepts.

import type { PackageVersion } from '../types';
import { versionTexts } from '../texts';

export const maxVersionLength = 64;
// Unicode White_Space, the set the engine trims: unlike String.trim it takes
// U+0085 and leaves U+FEFF, so both sides agree on every text.
const edgeSpace = /^[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t-\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

export function trimVersion(text: string): string {
  return text.replace(edgeSpace, '');
}
const identifier = /^[0-9A-Za-z-]+$/;
const digits = /^[0-9]+$/;

function numberWithoutLeadingZero(part: string): boolean {
  return digits.test(part) && (part.length === 1 || part[0] !== '0');
}

function identifierList(text: string, numericMayLeadWithZero: boolean): boolean {
  if (text === '') return false;
  return text.split('.').every(
    (id) => identifier.test(id) && (numericMayLeadWithZero || !digits.test(id) || numberWithoutLeadingZero(id)),
  );
}

export function isValidVersion(text: string): boolean {
  const t = trimVersion(text);
  // Code points, as the engine counts them; a valid version is ASCII anyway.
  const length = [...t].length;
  if (length === 0 || length > maxVersionLength) return false;
  let rest = t;
  const plus = rest.indexOf('+');
  if (plus >= 0) {
    if (!identifierList(rest.slice(plus + 1), true)) return false;
    rest = rest.slice(0, plus);
  }
  const dash = rest.indexOf('-');
  if (dash >= 0) {
    if (!identifierList(rest.slice(dash + 1), false)) return false;
    rest = rest.slice(0, dash);
  }
  const core = rest.split('.');
  return core.length === 3 && core.every(numberWithoutLeadingZero);
}

// What the set-version dialog holds while it is open.
export interface VersionPrompt {
  projectId: string;
  script: string;
  version: string;
  files: string[];
  loading: boolean;
  error: string;
  touched: boolean;
}

export function openVersionPrompt(projectId: string, script: string): VersionPrompt {
  return { projectId, script, version: '', files: [], loading: true, error: '', touched: false };
}

// The answer of package_version folded into the prompt: a text the user has
// already typed wins over the version read from the manifests.
export function withPackageVersion(prompt: VersionPrompt, answer: PackageVersion): VersionPrompt {
  return {
    ...prompt,
    version: prompt.touched ? prompt.version : answer.version,
    files: [...answer.files],
    loading: false,
  };
}

export function versionFilesNote(prompt: VersionPrompt): string {
  if (prompt.loading) return versionTexts.loading;
  if (prompt.files.length === 0) return versionTexts.noFiles;
  return versionTexts.files(prompt.files);
}

export function canRunVersion(prompt: VersionPrompt, busy: boolean): boolean {
  if (busy || prompt.loading || prompt.error !== '') return false;
  return prompt.files.length === 0 || isValidVersion(prompt.version);
}

// The version sent with exec_script: none when no manifest carries one.
export function versionToSend(prompt: VersionPrompt): string | null {
  return prompt.files.length > 0 ? trimVersion(prompt.version) : null;
}
