// The command-line row of the settings: what the installer's status means to
// the user, and which button it allows.

import type { CliInstallStatus } from '../types';
import { cliTexts } from '../texts';

type Status = CliInstallStatus | null;

function withVersion(label: string, installed: string | null | undefined): string {
  return installed ? label + ' v' + installed : label;
}

export function cliStateLabel(status: Status, error: string): string {
  if (!status) return error ? cliTexts.checkFailed : cliTexts.checking;
  switch (status.state) {
    case 'missing-source':
      return cliTexts.missingSource;
    case 'not-installed':
      return cliTexts.notInstalled;
    case 'conflict':
      return cliTexts.conflict;
    case 'outdated':
      return withVersion(cliTexts.outdated, status.installedVersion);
    case 'mismatch':
      return withVersion(cliTexts.mismatch, status.installedVersion);
    case 'installed':
      return withVersion(cliTexts.installed, status.installedVersion);
    default:
      return cliTexts.unknown;
  }
}

export interface CliAction {
  label: string;
  primary: boolean;
  enabled: boolean;
}

export function cliInstallAction(status: Status, installing: boolean, error: string): CliAction {
  if (installing) return { label: cliTexts.installing, primary: false, enabled: false };
  if (!status) return { label: error ? cliTexts.cannotInstall : cliTexts.checking, primary: false, enabled: false };
  const behind = status.state === 'outdated' || status.state === 'mismatch';
  const label = behind ? cliTexts.update : status.state === 'installed' ? cliTexts.reinstall : null;
  if (!status.canInstall) return { label: label ?? cliTexts.cannotInstall, primary: false, enabled: false };
  if (label === null) return { label: cliTexts.install, primary: true, enabled: true };
  return { label, primary: behind, enabled: true };
}

export function cliPathHintText(status: Status): string {
  if (!status || status.onPath || !status.pathHint) return '';
  const shellLine = status.pathHint.startsWith('export ');
  const advice = shellLine ? cliTexts.adviceExport : cliTexts.adviceFolder;
  if (!status.pathChecked) return cliTexts.pathUnchecked + advice;
  return shellLine ? cliTexts.notOnPath + advice : advice;
}

// The sentences are run together with nothing between them.
export function cliDetailText(status: Status, error: string): string {
  if (error) return error;
  if (!status) return cliTexts.detailChecking;
  if (status.detail) return status.detail;
  const advice = cliPathHintText(status);
  const installed = status.installedVersion ?? '';
  switch (status.state) {
    case 'not-installed':
      return cliTexts.detailNotInstalled;
    case 'outdated':
      return cliTexts.detailOutdated(installed, status.appVersion) + advice;
    case 'mismatch':
      return cliTexts.detailMismatch(installed, status.appVersion) + advice;
    default:
      return advice ? cliTexts.detailInstalled + advice : cliTexts.detailInstalledReady;
  }
}
