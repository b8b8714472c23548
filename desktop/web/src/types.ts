// Records as the desktop application sends them: camelCase keys, every key
// present, text fields "" when unset, optional numbers null.

export type RunStatus = 'idle' | 'starting' | 'running' | 'stopping' | 'stopped' | 'startFailed' | 'unknown';
export type BuildType = 'maven' | 'gradle' | 'jar' | 'node';
export type GroupMemberOutcome = 'started' | 'stopped' | 'restarted' | 'skipped' | 'failed';

export interface EnvVar {
  key: string;
  value: string;
  secret: boolean;
  hasSecret: boolean;
}

export interface RunConfig {
  id: string;
  projectId: string;
  name: string;
  javaHome: string;
  workingDirectory: string;
  springProfile: string;
  jvmArgs: string;
  programArgs: string;
  buildArgs: string;
  envVars: EnvVar[];
  isDefault: boolean;
  readyMode: string;
  readyUrl: string;
  jarPath: string;
  mavenHome: string;
  userSettingsFile: string;
  userSettingsOverride: boolean;
  localRepository: string;
  localRepositoryOverride: boolean;
  script: string;
  nodePath: string;
}

export interface RunSnapshot {
  projectId: string;
  instanceId: string;
  configId: string;
  status: RunStatus;
  pid: number | null;
  alive: boolean;
  startedAt: string;
  stoppedAt: string;
  exitCode: number | null;
  errorMessage: string;
  uptimeSeconds: number;
}

export interface ScriptRun {
  projectId: string;
  script: string;
  running: boolean;
  cancelling: boolean;
  startedAt: string;
  finishedAt: string;
  exitCode: number | null;
  errorMessage: string;
}

export interface ProjectView {
  id: string;
  name: string;
  path: string;
  buildType: BuildType;
  springBoot: boolean;
  launcher: string;
  scripts: string[];
  scriptCommands: Record<string, string>;
  packageScripts: string[];
  createdAt: string;
  lastUsedAt: string;
  autostart: boolean;
  // The page draws a project listed without its run snapshot as never run,
  // and the workbench shows only its drag layer for it.
  run?: RunSnapshot | null;
}

export interface GroupMemberView {
  projectId: string;
  name: string;
  configId: string;
  configName: string;
  sortOrder: number;
}

export interface GroupView {
  id: string;
  name: string;
  sortOrder: number;
  createdAt: string;
  members: GroupMemberView[];
}

export interface GroupMemberResult {
  projectId: string;
  name: string;
  outcome: GroupMemberOutcome;
  message: string;
}

export interface GroupActionResult {
  groupId: string;
  name: string;
  results: GroupMemberResult[];
}

export interface LogLine {
  seq: number;
  ts: string;
  stream: string;
  level: string;
  text: string;
}

export interface LogBatch {
  lines: LogLine[];
  reset: boolean;
  lastSeq: number;
}

export interface MavenHomeInfo {
  version: string;
  error: string;
}

export interface PackageVersion {
  version: string;
  files: string[];
}

export interface LoginAutostartResult {
  pending: boolean;
  errors: string[];
}

export type CliInstallState = 'missing-source' | 'not-installed' | 'conflict' | 'installed' | 'outdated' | 'mismatch';

export interface CliInstallStatus {
  state: CliInstallState;
  appVersion: string;
  installedVersion: string | null;
  canInstall: boolean;
  onPath: boolean;
  pathChecked: boolean;
  pathHint: string | null;
  detail: string | null;
}

// The updater's status; optional keys are left out, never null.
export interface UpdaterOffer {
  currentVersion: string;
  version: string;
  releaseNotes?: string;
  updatePolicy: string;
  minSupportedVersion?: string;
  forceUpdate: boolean;
}

export type UpdaterStatus =
  | { state: 'idle'; currentVersion: string }
  | { state: 'checking'; currentVersion: string }
  | ({ state: 'available' } & UpdaterOffer)
  | { state: 'not-available'; currentVersion: string; message?: string }
  | {
      state: 'downloading';
      currentVersion: string;
      version: string;
      percent: number;
      transferred: number;
      total: number;
      updatePolicy: string;
      minSupportedVersion?: string;
      forceUpdate: boolean;
    }
  | ({ state: 'downloaded' } & UpdaterOffer)
  | { state: 'error'; currentVersion: string; message: string };

export interface InstallResult {
  ok: boolean;
  message?: string;
}

// Options of the native open dialog.
export interface OpenDialogOptions {
  directory: boolean;
  multiple: false;
  title: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}
