// The dialogs of the main screen and what the screen does with their answers.
// The dialogs themselves live in dialogs/; this file only wires them to the
// screen's state and its busy rule.

import { cmd } from './bridge';
import { ConfirmDialog } from './dialogs/ConfirmDialog';
import { deleteGroupContent, groupDialogContent, removeProjectContent } from './dialogs/confirm';
import { GroupNameDialog } from './dialogs/GroupNameDialog';
import { RunConfigEditor } from './dialogs/RunConfigEditor';
import { newDraftScript, newRunConfigDraft } from './dialogs/runConfig';
import { SetVersionDialog } from './dialogs/SetVersionDialog';
import { SettingsDialog } from './dialogs/SettingsDialog';
import { editorTexts } from './dialogs/texts';
import { isUpdateForced, isUpdateOffered } from './dialogs/update';
import { UpdateDialog } from './dialogs/UpdateDialog';
import { versionToSend } from './dialogs/version';
import { chooseConfigId } from './logic/script';
import type { Screen } from './screen';

export function DialogHost({ s }: { s: Screen }) {
  const { set } = s;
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
        onChange={(d) => set.setEditorDraft(d)}
        onClose={() => set.setEditorOpen(false)}
        onSave={() => {
          const draft = s.editorDraft!;
          s.runBusy(async () => {
            const saved = await cmd.saveConfig(draft);
            // Answers for a project no longer selected change nothing here.
            if (!s.isSelected(project.id)) return;
            // Adopted at once: a failed reload must not leave a new
            // configuration's draft without its id, or the next save adds
            // a second one.
            set.setEditorDraft(saved);
            set.setPendingProfile(null);
            const list = await cmd.listConfigs(project.id);
            if (!s.isSelected(project.id)) return;
            set.setConfigs(list);
            set.setConfigId(saved.id);
            set.setInfo(editorTexts.saved);
          });
        }}
        onDuplicate={() => {
          const id = s.editorDraft?.id;
          if (!id) return;
          s.runBusy(async () => {
            const copy = await cmd.duplicateConfig(id);
            const list = await cmd.listConfigs(project.id);
            if (!s.isSelected(project.id)) return;
            set.setConfigs(list);
            set.setEditorDraft(copy);
            set.setConfigId(copy.id);
          });
        }}
        onDelete={() => {
          const id = s.editorDraft?.id;
          if (!id) return;
          s.runBusy(async () => {
            await cmd.deleteConfig(id);
            const list = await cmd.listConfigs(project.id);
            if (!s.isSelected(project.id)) return;
            set.setConfigs(list);
            set.setEditorOpen(false);
            set.setConfigId(chooseConfigId(list, ''));
          });
        }}
        onCreate={() => {
          const draft = newRunConfigDraft(project.id);
          if (project.buildType === 'node') draft.script = newDraftScript(project.buildType, project.scripts);
          set.setEditorDraft(draft);
        }}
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
          onClose={() => !s.busy && set.setGroupDialog(null)}
          onConfirm={(name) => {
            if (groupReq.mode === 'rename') {
              s.runBusy(async () => {
                await cmd.renameGroup(groupReq.id, name);
                set.setGroupDialog(null);
              });
              return;
            }
            s.runBusy(async () => {
              const g = await cmd.createGroup(name);
              set.setGroupDialog(null);
              if (groupReq.projectId) await cmd.addGroupMember(g.id, groupReq.projectId);
            });
          }}
        />
      )}
      {deleteContent && (
        <ConfirmDialog
          {...deleteContent}
          busy={s.busy}
          onClose={() => !s.busy && set.setDeleteGroupId('')}
          onConfirm={() => {
            const id = s.deleteGroupId;
            s.runBusy(async () => {
              await cmd.deleteGroup(id);
              set.setDeleteGroupId('');
            });
          }}
        />
      )}
      {removeContent && (
        <ConfirmDialog
          {...removeContent}
          busy={s.busy}
          onClose={() => !s.busy && set.setRemoveTargetId('')}
          onConfirm={() => {
            const id = s.removeTargetId;
            s.runBusy(async () => {
              await cmd.removeProject(id);
              set.setRemoveTargetId('');
              set.setEditorOpen(false);
            });
          }}
        />
      )}
      {s.versionPrompt && (
        <SetVersionDialog
          prompt={s.versionPrompt}
          busy={s.busy}
          onClose={() => !s.busy && set.setVersionPrompt(null)}
          onChange={(version) => set.setVersionPrompt((p) => (p ? { ...p, version, touched: true } : p))}
          onConfirm={() => {
            const p = s.versionPrompt!;
            const version = versionToSend(p);
            set.setVersionPrompt(null);
            s.runScript(p.script, version);
          }}
        />
      )}
      {s.settingsOpen && (
        <SettingsDialog
          launchAtLogin={s.launchAtLogin}
          currentVersion={s.updaterStatus.currentVersion}
          updateAvailable={isUpdateOffered(s.updaterStatus)}
          escapeDisabled={s.updateOpen}
          onClose={() => set.setSettingsOpen(false)}
          onLaunchAtLogin={(on) => set.setLaunchAtLogin(on)}
          onCheckUpdate={() => {
            set.setSettingsOpen(false);
            s.openUpdate('manual');
          }}
        />
      )}
      <UpdateDialog
        open={s.updateOpen}
        reason={s.updateReason}
        status={s.updaterStatus}
        onStatus={(st) => set.setUpdaterStatus(st)}
        onClose={() => {
          if (!isUpdateForced(s.updaterStatus)) set.setUpdateOpen(false);
        }}
      />
    </>
  );
}
