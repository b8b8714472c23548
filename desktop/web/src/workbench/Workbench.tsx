// The right pane: the blank screen, or the selected project's title bar,
// toolbar, log panel and problem lines.

import { useRef } from 'react';
import { cmd } from '../bridge';
import { ownEntry, scriptLabel } from '../common/format';
import {
  execLayoutKey,
  execTitle,
  offeredScripts,
  profileOptions,
  profileToSend,
  shownProfile,
  showProfilePicker,
  type PendingProfile,
} from './script';
import { canStopOrRestart, isStartable, type Membership } from '../common/status';
import { BUILD_TYPE_LABELS, T } from '../texts';
import type { ProjectView, RunConfig, RunSnapshot, ScriptRun } from '../types';
import { CaretIcon, Logo, RestartIcon, SidebarIcon, StartIcon, StopIcon } from '../icons';
import { cancelText } from '../logs/banner';
import { LogPanel, type LogActions, type LogPanelState } from '../logs/LogPanel';
import { PopoverMenu } from '../common/PopoverMenu';

// What the right pane draws.
export interface WorkbenchState {
  selected: ProjectView | null;
  sidebarCollapsed: boolean;
  info: string;
  busy: boolean;
  membership: Membership | null;
  configs: RunConfig[];
  configId: string;
  selectedConfig: RunConfig | null;
  profiles: string[];
  pendingProfile: PendingProfile | null;
  execMenuOpen: boolean;
  scriptRun: ScriptRun | null;
  log: LogPanelState;
}

export interface WorkbenchActions extends LogActions {
  setSidebarCollapsed: (collapsed: boolean) => void;
  addProject: () => void;
  openEditor: (projectId: string, config: RunConfig | null) => void;
  startProject: (projectId: string, configId: string, profile: string | null) => void;
  stopProject: (projectId: string) => void;
  restartProject: (projectId: string, configId: string, profile: string | null) => void;
  cancelScript: (projectId: string) => void;
  setExecMenu: (open: boolean) => void;
  askVersion: (script: string) => void;
  runScript: (script: string, version: string | null) => void;
  setAutostart: (project: ProjectView, enabled: boolean) => void;
  setGroupMemberConfig: (groupId: string, projectId: string, configId: string | null) => void;
  chooseProfile: (value: string) => void;
  pickConfig: (id: string) => void;
}

export function Workbench({ s, ops }: { s: WorkbenchState; ops: WorkbenchActions }) {
  const p = s.selected;
  return (
    <main className="workbench">
      {s.sidebarCollapsed && (
        <div className="sidebar-reveal">
          <button
            type="button"
            className="chrome-toggle"
            title={T.revealSidebar}
            aria-label={T.revealSidebar}
            onClick={() => ops.setSidebarCollapsed(false)}
          >
            <SidebarIcon />
          </button>
        </div>
      )}
      {!p ? (
        <Blank info={s.info} addProject={ops.addProject} />
      ) : !p.run ? (
        <div className="workbench-drag" data-drag-region="deep" />
      ) : (
        <>
          <TitleBar s={s} ops={ops} project={p} />
          <Toolbar s={s} ops={ops} project={p} run={p.run} />
          <LogPanel s={s.log} ops={ops} project={p} />
          <Problems info={s.info} run={p.run} />
        </>
      )}
    </main>
  );
}

function Blank({ info, addProject }: { info: string; addProject: () => void }) {
  return (
    <div className="blank" data-drag-region="deep">
      <Logo height={64} />
      <h1>{T.blankHeading}</h1>
      <p>{T.blankLine}</p>
      <button type="button" className="primary" onClick={addProject}>
        {T.chooseDir}
      </button>
      {info && <div className="problem info">{info}</div>}
    </div>
  );
}

function TitleBar({ s, ops, project }: { s: WorkbenchState; ops: WorkbenchActions; project: ProjectView }) {
  return (
    <header className="titlebar" data-drag-region="deep">
      <div className="title-name">
        <h2>{project.name}</h2>
        <span className={'kind ' + project.buildType}>{BUILD_TYPE_LABELS[project.buildType]}</span>
        {project.springBoot && <span className="kind spring">{T.springBoot}</span>}
        {project.autostart && (
          <span className="kind boot" title={T.autostartChipTitle}>
            {T.autostartChip}
          </span>
        )}
        {s.membership && (
          <span className="kind group" title={T.groupChipTitle}>
            {s.membership.group.name}
          </span>
        )}
        <button
          type="button"
          className="path"
          title={T.revealTitle(project.path)}
          onClick={() => cmd.revealProject(project.id).catch(ops.report)}
        >
          {project.path}
        </button>
      </div>
      <button type="button" onClick={() => ops.openEditor(project.id, s.selectedConfig)}>
        {T.runConfigs}
      </button>
    </header>
  );
}

function Toolbar(props: { s: WorkbenchState; ops: WorkbenchActions; project: ProjectView; run: RunSnapshot }) {
  const { s, ops, project, run } = props;
  const execRef = useRef<HTMLButtonElement>(null);
  const config = s.selectedConfig;
  const offered = offeredScripts(project, config);
  const isNode = project.buildType === 'node';
  const scriptRun = s.scriptRun && s.scriptRun.projectId === project.id ? s.scriptRun : null;
  const scriptRunning = !!scriptRun?.running;
  const pickerShown = showProfilePicker(project, s.profiles);
  const shown = shownProfile(project, config, s.pendingProfile);
  // The chosen configuration's id as it is ("" for the default). Right after
  // a change of project the list can still be the last project's; its id
  // must not go out with this one, so a choice not of this project is "".
  const launchArgs = () =>
    [project.id, config ? config.id : '', profileToSend(project, config, s.profiles, s.pendingProfile)] as const;
  const member = s.membership ? s.membership.group.members[s.membership.index] : null;
  const groupValue = member && s.configs.some((c) => c.id === member.configId) ? member.configId : '';

  return (
    <div className="toolbar" data-drag-region="deep">
      <div className="cmd-group">
        <button
          type="button"
          className="cmd primary"
          disabled={s.busy || !isStartable(run)}
          onClick={() => ops.startProject(...launchArgs())}
        >
          <StartIcon />
          {T.start}
        </button>
        <button
          type="button"
          className="cmd stop"
          disabled={s.busy || !canStopOrRestart(run)}
          onClick={() => ops.stopProject(project.id)}
        >
          <StopIcon />
          {T.stop}
        </button>
        <button
          type="button"
          className="cmd"
          disabled={s.busy || !canStopOrRestart(run)}
          onClick={() => ops.restartProject(...launchArgs())}
        >
          <RestartIcon />
          {T.restart}
        </button>
        {isNode && scriptRunning && scriptRun && (
          <button
            type="button"
            className="cmd stop cancel"
            title={T.cancelTitle(scriptRun.script)}
            disabled={s.busy || scriptRun.cancelling}
            onClick={() => ops.cancelScript(project.id)}
          >
            <StopIcon />
            {cancelText(scriptRun)}
          </button>
        )}
        {isNode && !scriptRunning && (
          <button
            ref={execRef}
            type="button"
            className={'cmd menu' + (s.execMenuOpen ? ' open' : '')}
            disabled={s.busy || offered.length === 0}
            title={execTitle(offered)}
            aria-haspopup="menu"
            aria-expanded={s.execMenuOpen}
            onClick={() => ops.setExecMenu(!s.execMenuOpen)}
          >
            {T.exec}
            {offered.length > 0 && <span className="cmd-count">{offered.length}</span>}
            <CaretIcon open={s.execMenuOpen} />
          </button>
        )}
        {isNode && !scriptRunning && s.execMenuOpen && offered.length > 0 && (
          <PopoverMenu
            anchorRef={execRef}
            className="exec-menu"
            layoutKey={execLayoutKey(project, offered)}
            onClose={() => ops.setExecMenu(false)}
          >
            {offered.map((name) => {
              const label = scriptLabel(name);
              const command = ownEntry(project.scriptCommands, name);
              return (
                <button
                  key={name}
                  type="button"
                  role="menuitem"
                  title={command ? `${name}\n${command}` : name}
                  onClick={() => {
                    ops.setExecMenu(false);
                    if (project.packageScripts.includes(name)) ops.askVersion(name);
                    else ops.runScript(name, null);
                  }}
                >
                  <span className="exec-line">
                    <span className="exec-name">{label}</span>
                    {label !== name && <span className="menu-mark">{name}</span>}
                  </span>
                  {command && <span className="exec-command">{command}</span>}
                </button>
              );
            })}
          </PopoverMenu>
        )}
      </div>
      <label className="check" title={T.autostartCheckTitle}>
        <input
          type="checkbox"
          checked={project.autostart}
          disabled={s.busy}
          onChange={(e) => ops.setAutostart(project, e.target.checked)}
        />
        {T.autostartCheck}
      </label>
      {s.membership && (
        <label className="config-pick group-config" title={T.groupStartTitle}>
          {T.groupStart}
          <select
            value={groupValue}
            disabled={s.busy}
            onChange={(e) => {
              const g = s.membership!.group.id;
              const value = e.target.value;
              ops.setGroupMemberConfig(g, project.id, value || null);
            }}
          >
            <option value="">{T.defaultConfig}</option>
            {s.configs.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="launch-picks">
        {pickerShown && (
          <label className="config-pick profile-pick" title={T.profileTitle}>
            {T.profile}
            <select
              aria-label={T.profileListName}
              value={shown}
              disabled={s.busy || !config}
              onChange={(e) => ops.chooseProfile(e.target.value)}
            >
              <option value="">{T.noProfile}</option>
              {profileOptions(s.profiles, shown).map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="config-pick">
          {T.config}
          <select
            value={s.configId}
            onChange={(e) => ops.pickConfig(e.target.value)}
          >
            {s.configs.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name + (c.isDefault ? T.defaultMark : '')}
              </option>
            ))}
          </select>
        </label>
      </div>
    </div>
  );
}

function Problems({ info, run }: { info: string; run: RunSnapshot }) {
  if (!run.errorMessage && run.status !== 'unknown' && !info) return null;
  return (
    <div className="problems">
      {run.errorMessage && <div className="problem error">{run.errorMessage}</div>}
      {run.status === 'unknown' && <div className="problem warning">{T.unknownRecord}</div>}
      {info && <div className="problem info">{info}</div>}
    </div>
  );
}
