// The dialogs of the main screen, wired to its state and its named
// operations. The dialogs themselves live in dialogs/.

import { ConfirmDialog } from '../dialogs/ConfirmDialog';
import { deleteGroupContent, groupDialogContent, removeProjectContent } from '../dialogs/confirm';
import { GroupNameDialog } from '../dialogs/GroupNameDialog';
import { RunConfigEditor } from '../dialogs/RunConfigEditor';
import { SetVersionDialog } from '../dialogs/SetVersionDialog';
import { SettingsDialog } from '../dialogs/SettingsDialog';
import { isUpdateOffered } from '../dialogs/update';
import { UpdateDialog } from '../dialogs/UpdateDialog';
import type { DialogOps, DialogSlice } from './types';

export function DialogHost({ s, ops }: { s: DialogSlice; ops: DialogOps }) {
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
  const removeContent = s.removeTargetId ? removeProjectContent(s.projects, s.removeTargetId) : null;

  return (
    <>
      {editor}
      {groupReq && groupContent && (
        <GroupNameDialog
          key={groupReq.mode === 'rename' ? 'rename:' + groupReq.id : 'create:' + groupReq.projectId}
          title={groupContent.title}
          initial={groupContent.initial}
          confirmLabel={groupContent.confirmLabel}
          busy={s.busy}
          onClose={ops.closeGroupDialog}
          onConfirm={ops.confirmGroupName}
        />
      )}
      {deleteContent && (
        <ConfirmDialog {...deleteContent} busy={s.busy} onClose={ops.closeDeleteGroup} onConfirm={ops.confirmDeleteGroup} />
      )}
      {removeContent && <ConfirmDialog {...removeContent} busy={s.busy} onClose={ops.closeRemove} onConfirm={ops.confirmRemove} />}
      {s.versionPrompt && (
        <SetVersionDialog
          prompt={s.versionPrompt}
          busy={s.busy}
          onClose={ops.closeVersionPrompt}
          onChange={ops.typeVersion}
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
