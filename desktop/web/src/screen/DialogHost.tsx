// The dialogs of the main screen, wired to its state and its named
// operations. The dialogs themselves live in dialogs/.

import { ConfirmDialog } from '../dialogs/ConfirmDialog';
import { deleteGroupContent, groupDialogContent, groupNameMaxLength, removeProjectContent } from '../dialogs/confirm';
import { PromptDialog } from '../dialogs/PromptDialog';
import { RunConfigEditor } from '../dialogs/RunConfigEditor';
import { canRunVersion, maxVersionLength, versionFilesNote } from '../dialogs/version';
import { SettingsDialog } from '../dialogs/SettingsDialog';
import { UpdateDialog } from '../dialogs/UpdateDialog';
import { isUpdateOffered } from '../common/update';
import { scriptTitle } from '../common/format';
import { groupTexts, versionTexts } from '../texts';
import type { GroupView, ProjectView, RunConfig, UpdaterStatus } from '../types';
import type { DialogsState } from './state';

export interface DialogHostState extends DialogsState {
  selected: ProjectView | null;
  projects: ProjectView[];
  groups: GroupView[];
  profiles: string[];
  busy: boolean;
  launchAtLogin: boolean;
  updaterStatus: UpdaterStatus;
  pickingRef: { current: number };
}

export interface DialogActions {
  changeDraft: (draft: RunConfig) => void;
  closeEditor: () => void;
  saveDraft: () => void;
  duplicateDraft: () => void;
  deleteDraft: () => void;
  newDraft: () => void;
  closeGroupDialog: () => void;
  typeGroupName: (name: string) => void;
  confirmGroupName: () => void;
  closeDeleteGroup: () => void;
  confirmDeleteGroup: () => void;
  closeRemove: () => void;
  confirmRemove: () => void;
  closeVersionPrompt: () => void;
  typeVersion: (version: string) => void;
  confirmVersion: () => void;
  closeSettings: () => void;
  setLaunchAtLogin: (on: boolean) => void;
  checkUpdateFromSettings: () => void;
  setUpdaterStatus: (status: UpdaterStatus) => void;
  closeUpdate: () => void;
}

export function DialogHost({ s, ops }: { s: DialogHostState; ops: DialogActions }) {
  const project = s.selected;

  const editor =
    s.editorOpen && project && s.editorDraft ? (
      <RunConfigEditor
        draft={s.editorDraft}
        buildType={project.buildType}
        launcher={project.launcher}
        scripts={project.scripts}
        projectName={project.name}
        projectPath={project.path}
        profiles={s.profiles}
        busy={s.busy}
        locked={s.editorLocked}
        pickingRef={s.pickingRef}
        onChange={ops.changeDraft}
        onClose={ops.closeEditor}
        onSave={ops.saveDraft}
        onDuplicate={ops.duplicateDraft}
        onDelete={ops.deleteDraft}
        onCreate={ops.newDraft}
      />
    ) : null;

  const groupReq = s.groupDialog;
  const groupContent = groupReq ? groupDialogContent(groupReq) : null;
  const deleteContent = s.deleteGroupId ? deleteGroupContent(s.groups, s.deleteGroupId) : null;
  const version = s.versionPrompt;
  const removeContent = s.removeTargetId ? removeProjectContent(s.projects, s.removeTargetId) : null;

  return (
    <>
      {editor}
      {groupReq && groupContent && (
        <PromptDialog
          key={groupReq.mode === 'rename' ? 'rename:' + groupReq.id : 'create:' + groupReq.projectId}
          titleId="group-name-title"
          title={groupContent.title}
          label={groupTexts.field}
          inputId="group-name-input"
          value={s.groupName}
          maxLength={groupNameMaxLength}
          confirmLabel={groupContent.confirmLabel}
          canConfirm={!s.busy && s.groupName.trim() !== ''}
          busy={s.busy}
          onChange={ops.typeGroupName}
          onClose={ops.closeGroupDialog}
          onConfirm={ops.confirmGroupName}
        />
      )}
      {deleteContent && (
        <ConfirmDialog {...deleteContent} busy={s.busy} onClose={ops.closeDeleteGroup} onConfirm={ops.confirmDeleteGroup} />
      )}
      {removeContent && <ConfirmDialog {...removeContent} busy={s.busy} onClose={ops.closeRemove} onConfirm={ops.confirmRemove} />}
      {version && (
        <PromptDialog
          titleId="version-dialog-title"
          title={versionTexts.title}
          subtitle={scriptTitle(version.script)}
          label={versionTexts.field}
          inputId="version-input"
          value={version.version}
          maxLength={maxVersionLength}
          placeholder={versionTexts.placeholder}
          inputDisabled={s.busy || (!version.loading && version.files.length === 0)}
          selectOnFocus
          filled={!version.loading && !version.touched && version.version !== ''}
          note={version.error ? { text: version.error, error: true } : { text: versionFilesNote(version), error: false }}
          confirmLabel={versionTexts.run}
          canConfirm={canRunVersion(version, s.busy)}
          busy={s.busy}
          onChange={ops.typeVersion}
          onClose={ops.closeVersionPrompt}
          onConfirm={ops.confirmVersion}
        />
      )}
      {s.settingsOpen && (
        <SettingsDialog
          launchAtLogin={s.launchAtLogin}
          currentVersion={s.updaterStatus.currentVersion}
          updateAvailable={isUpdateOffered(s.updaterStatus)}
          escapeDisabled={s.updateOpen}
          onClose={ops.closeSettings}
          onLaunchAtLogin={ops.setLaunchAtLogin}
          onCheckUpdate={ops.checkUpdateFromSettings}
        />
      )}
      <UpdateDialog
        open={s.updateOpen}
        reason={s.updateReason}
        status={s.updaterStatus}
        onStatus={ops.setUpdaterStatus}
        onClose={ops.closeUpdate}
      />
    </>
  );
}
