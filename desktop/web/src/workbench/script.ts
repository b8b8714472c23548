// The toolbar's script menu and its launch choices: configuration and profile.

import { T } from '../texts';
import type { ProjectView, RunConfig } from '../types';
import { ownEntry, scriptLabel } from '../common/format';

// What "执行" offers: a Node project's scripts less the one "启动" runs.
export function offeredScripts(project: ProjectView, config: RunConfig | null): string[] {
  if (project.buildType !== 'node') return [];
  const own = config?.script ?? '';
  return project.scripts.filter((s) => s !== '' && s !== own);
}

export function execTitle(offered: readonly string[]): string {
  return offered.length === 0 ? T.noScripts : offered.map(scriptLabel).join(T.scriptJoin);
}

export function execLayoutKey(project: ProjectView, offered: readonly string[]): string {
  return offered.map((s) => s + '\n' + (ownEntry(project.scriptCommands, s) ?? '')).join('\n');
}

export interface PendingProfile {
  projectId: string;
  configId: string;
  value: string;
}

export function showProfilePicker(project: ProjectView, profiles: readonly string[]): boolean {
  return project.buildType !== 'node' && profiles.length > 1;
}

export function shownProfile(project: ProjectView, config: RunConfig | null, pending: PendingProfile | null): string {
  if (pending && config && pending.projectId === project.id && pending.configId === config.id) return pending.value;
  return config?.springProfile ?? '';
}

// Sent with a start only when the picker is shown and differs from the save.
export function profileToSend(
  project: ProjectView,
  config: RunConfig | null,
  profiles: readonly string[],
  pending: PendingProfile | null,
): string | null {
  if (!showProfilePicker(project, profiles)) return null;
  const shown = shownProfile(project, config, pending);
  return shown !== (config?.springProfile ?? '') ? shown : null;
}

export function profileOptions(profiles: readonly string[], shown: string): string[] {
  return shown.trim() && !profiles.includes(shown) ? [...profiles, shown] : [...profiles];
}

// The configuration kept after a new list: the current one, else the
// default, else the first, else none.
export function chooseConfigId(configs: readonly RunConfig[], current: string): string {
  if (current && configs.some((c) => c.id === current)) return current;
  return (configs.find((c) => c.isDefault) ?? configs[0])?.id ?? '';
}
