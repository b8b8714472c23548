// What the main screen does when a dialog is confirmed. The state stays the
// main screen's; it lends these flows its busy wrapper and its setters, so the
// order of the commands and of the state changes is written down once here.

import { cmd } from '../bridge';
import { chooseConfigId } from '../logic/script';
import type { BuildType, RunConfig } from '../types';
import type { GroupDialogRequest } from './confirm';
import { copyRunConfig, newDraftScript, newRunConfigDraft } from './runConfig';
import { editorTexts } from './texts';
import { versionToSend, type VersionPrompt } from './version';

// runBusy: busy on and the message line cleared, the action, the lists
// reloaded after a success, a failure into the message line, busy off.
export type RunBusy = (action: () => Promise<void>) => Promise<void> | void;

export interface EditorHost {
  runBusy: RunBusy;
  // The project selected now (not when the flow began).
  selectedId: () => string;
  setConfigs: (configs: RunConfig[]) => void;
  setConfigId: (id: string) => void;
  setDraft: (draft: RunConfig) => void;
  closeEditor: () => void;
  clearPendingProfile: () => void;
  setInfo: (text: string) => void;
}

// The stored configuration becomes the chosen one and the draft; the editor
// stays open. The message is set inside the action, so the busy wrapper's
// reload that follows does not clear it.
export function saveDraft(host: EditorHost, draft: RunConfig) {
  return host.runBusy(async () => {
    const saved = await cmd.saveConfig(draft);
    const list = await cmd.listConfigs(host.selectedId());
    host.setConfigs(list);
    host.setConfigId(saved.id);
    host.setDraft(copyRunConfig(saved));
    host.clearPendingProfile();
    host.setInfo(editorTexts.saved);
  });
}

// The engine copies the stored configuration: unsaved edits are dropped.
export function duplicateDraft(host: EditorHost, draft: RunConfig) {
  if (!draft.id) return;
  return host.runBusy(async () => {
    const copy = await cmd.duplicateConfig(draft.id);
    const list = await cmd.listConfigs(host.selectedId());
    host.setConfigs(list);
    host.setDraft(copyRunConfig(copy));
    host.setConfigId(copy.id);
  });
}

// No question asked: the engine deletes the configuration's stored secrets
// with it.
export function deleteDraft(host: EditorHost, draft: RunConfig) {
  if (!draft.id) return;
  return host.runBusy(async () => {
    await cmd.deleteConfig(draft.id);
    const list = await cmd.listConfigs(host.selectedId());
    host.setConfigs(list);
    host.closeEditor();
    host.setConfigId(chooseConfigId(list, ''));
  });
}

// "新建": a fresh draft, no command; a Node project starts on "dev" or its
// first script.
export function createDraft(projectId: string, buildType: BuildType, scripts: readonly string[]): RunConfig {
  return { ...newRunConfigDraft(projectId), script: newDraftScript(buildType, scripts) };
}

export interface GroupHost {
  runBusy: RunBusy;
  closeGroupDialog: () => void;
}

// The name goes out as typed. A created group that cannot take its project
// stays: the dialog is closed already and the failure reaches the message line.
export function confirmGroupName(host: GroupHost, request: GroupDialogRequest, name: string) {
  return host.runBusy(async () => {
    if (request.mode === 'rename') {
      await cmd.renameGroup(request.id, name);
      host.closeGroupDialog();
      return;
    }
    const group = await cmd.createGroup(name);
    host.closeGroupDialog();
    if (request.projectId) await cmd.addGroupMember(group.id, request.projectId);
  });
}

export function confirmDeleteGroup(host: { runBusy: RunBusy; closeConfirm: () => void }, groupId: string) {
  return host.runBusy(async () => {
    await cmd.deleteGroup(groupId);
    host.closeConfirm();
  });
}

export function confirmRemoveProject(
  host: { runBusy: RunBusy; closeConfirm: () => void; closeEditor: () => void },
  projectId: string,
) {
  return host.runBusy(async () => {
    await cmd.removeProject(projectId);
    host.closeConfirm();
    host.closeEditor();
  });
}

// The prompt closes before the script starts; the version goes only where a
// manifest carries one.
export function confirmVersion(
  prompt: VersionPrompt,
  closePrompt: () => void,
  runScript: (script: string, version: string | null) => void,
) {
  const script = prompt.script;
  const version = versionToSend(prompt);
  closePrompt();
  runScript(script, version);
}
