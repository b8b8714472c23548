// The left pane: chrome bar, brand header, and the groups and projects with
// their menus.

import { useRef } from 'react';
import { cmd } from '../bridge';
import { isUpdateOffered } from '../common/update';
import { groupMenu, projectMenu, type MenuEntry } from './menus';
import { MenuEntries } from './MenuEntries';
import { groupSummary, isStartable, isStoppable, membershipOf, memberStatuses, type GroupActionKind } from '../common/status';
import { PRODUCT_URL } from '../settings';
import { BUILD_TYPE_LABELS, STATUS_LABELS, T } from '../texts';
import type { GroupView, ProjectView, UpdaterStatus } from '../types';
import { AddIcon, ChevronIcon, Logo, MoreIcon, NewGroupIcon, SettingsIcon, SidebarIcon, StartIcon, StopIcon } from '../icons';
import { PopoverMenu } from '../common/PopoverMenu';

// What the left pane draws.
export interface SidebarState {
  projects: ProjectView[];
  groups: GroupView[];
  selectedId: string;
  busy: boolean;
  updaterStatus: UpdaterStatus;
  sidebarCollapsed: boolean;
  collapsedGroups: Record<string, boolean>;
  projectMenuId: string;
  groupMenuId: string;
}

export interface SidebarActions {
  selectFromRow: (id: string) => void;
  closeMenus: () => void;
  toggleProjectMenu: (id: string) => void;
  toggleGroupMenu: (id: string) => void;
  addProject: () => void;
  setAutostart: (project: ProjectView, enabled: boolean) => void;
  forgetProject: (id: string) => void;
  joinGroup: (groupId: string, projectId: string) => void;
  leaveGroup: (groupId: string, projectId: string) => void;
  moveMember: (group: GroupView, projectId: string, step: -1 | 1) => void;
  groupAction: (groupId: string, kind: GroupActionKind) => void;
  askNewGroup: (projectId: string) => void;
  askRenameGroup: (group: GroupView) => void;
  askDeleteGroup: (groupId: string) => void;
  askRemoveProject: (projectId: string) => void;
  openSettings: () => void;
  setSidebarCollapsed: (collapsed: boolean) => void;
  toggleGroupCollapsed: (groupId: string) => void;
  report: (e: unknown) => void;
}

export function Sidebar({ s, ops }: { s: SidebarState; ops: SidebarActions }) {
  const offered = isUpdateOffered(s.updaterStatus);
  const grouped = new Set(s.groups.flatMap((g) => g.members.map((m) => m.projectId)));
  const ungrouped = s.projects.filter((p) => !grouped.has(p.id));
  return (
    <aside className="sidebar" aria-hidden={s.sidebarCollapsed || undefined}>
      <div className="sidebar-pane">
        <div className="chrome-bar chrome-bar-side" data-drag-region="deep">
          <button
            type="button"
            className="chrome-toggle"
            title={T.collapseSidebar}
            aria-label={T.collapseSidebar}
            onClick={() => ops.setSidebarCollapsed(true)}
          >
            <SidebarIcon />
          </button>
        </div>
        <div className="brand" data-drag-region="deep">
          <div className="brand-mark">
            <Logo height={20} />
            <button
              type="button"
              className="brand-product"
              title={T.productLinkTitle}
              onClick={() => cmd.openSite(PRODUCT_URL).catch(ops.report)}
            >
              {T.productName}
            </button>
          </div>
          <div className="brand-actions">
            <button
              type="button"
              className={'icon-btn' + (offered ? ' has-update' : '')}
              title={offered ? T.updateOffered : T.settings}
              aria-label={offered ? T.updateOffered : T.settings}
              onClick={ops.openSettings}
            >
              <SettingsIcon />
            </button>
            <button
              type="button"
              className="icon-btn"
              title={T.newGroup}
              aria-label={T.newGroup}
              onClick={() => ops.askNewGroup('')}
            >
              <NewGroupIcon />
            </button>
            <button type="button" className="icon-btn" title={T.addProject} aria-label={T.addProject} onClick={ops.addProject}>
              <AddIcon />
            </button>
          </div>
        </div>
        <div className="project-list">
          {s.projects.length === 0 && (
            <div className="empty">{s.groups.length === 0 ? T.emptyNoProjects : T.emptyOnlyGroups}</div>
          )}
          {s.groups.map((g) => (
            <GroupBlock key={g.id} s={s} ops={ops} group={g} />
          ))}
          {s.groups.length > 0 && ungrouped.length > 0 && <div className="group-label">{T.ungrouped}</div>}
          {ungrouped.map((p) => (
            <ProjectRow key={p.id} s={s} ops={ops} project={p} nested={false} />
          ))}
        </div>
      </div>
    </aside>
  );
}

function GroupBlock({ s, ops, group }: { s: SidebarState; ops: SidebarActions; group: GroupView }) {
  const moreRef = useRef<HTMLButtonElement>(null);
  const summary = groupSummary(memberStatuses(group, s.projects));
  const members = group.members
    .map((m) => s.projects.find((p) => p.id === m.projectId))
    .filter((p): p is ProjectView => p !== undefined);
  const canStart = !s.busy && members.some((p) => !!p.run && isStartable(p.run));
  const canStop = !s.busy && members.some((p) => !!p.run && isStoppable(p.run));
  const expanded = !s.collapsedGroups[group.id];
  const open = s.groupMenuId === group.id;
  const choose = (e: MenuEntry) => {
    if (e.sep) return;
    ops.closeMenus();
    switch (e.action.kind) {
      case 'restartGroup':
        ops.groupAction(group.id, 'restart');
        break;
      case 'renameGroup':
        ops.askRenameGroup(group);
        break;
      case 'deleteGroup':
        ops.askDeleteGroup(group.id);
        break;
    }
  };
  return (
    <div className="group-block">
      <div className="group-head">
        <button
          type="button"
          className="group-toggle"
          title={`${group.name}，${summary}`}
          aria-expanded={expanded}
          onClick={() => ops.toggleGroupCollapsed(group.id)}
        >
          <ChevronIcon open={expanded} />
          <span className="group-name">{group.name}</span>
        </button>
        <span className="group-meta">{summary}</span>
        <button
          type="button"
          className="icon-btn group-start"
          title={T.startGroup}
          aria-label={T.startGroup}
          disabled={!canStart}
          onClick={() => ops.groupAction(group.id, 'start')}
        >
          <StartIcon />
        </button>
        <button
          type="button"
          className="icon-btn group-stop"
          title={T.stopGroup}
          aria-label={T.stopGroup}
          disabled={!canStop}
          onClick={() => ops.groupAction(group.id, 'stop')}
        >
          <StopIcon />
        </button>
        <button
          ref={moreRef}
          type="button"
          className="icon-btn group-more"
          title={T.more}
          aria-label={T.groupActions}
          aria-haspopup="menu"
          aria-expanded={open}
          onClick={() => ops.toggleGroupMenu(group.id)}
        >
          <MoreIcon />
        </button>
        {open && (
          <PopoverMenu anchorRef={moreRef} layoutKey={`${group.name}:${group.members.length}`} onClose={ops.closeMenus}>
            <MenuEntries entries={groupMenu(group, s.busy)} onChoose={choose} />
          </PopoverMenu>
        )}
      </div>
      {expanded && members.map((p) => <ProjectRow key={p.id} s={s} ops={ops} project={p} nested />)}
    </div>
  );
}

function ProjectRow({ s, ops, project, nested }: { s: SidebarState; ops: SidebarActions; project: ProjectView; nested: boolean }) {
  const moreRef = useRef<HTMLButtonElement>(null);
  const open = s.projectMenuId === project.id;
  const active = s.selectedId === project.id;
  // A project listed without a run record is drawn as never run.
  const status = project.run?.status ?? 'idle';
  const choose = (e: MenuEntry) => {
    if (e.sep) return;
    ops.closeMenus();
    const a = e.action;
    switch (a.kind) {
      case 'forget':
        ops.forgetProject(project.id);
        break;
      case 'autostart':
        ops.setAutostart(project, a.enabled);
        break;
      case 'newGroupAndJoin':
        ops.askNewGroup(project.id);
        break;
      case 'join':
        ops.joinGroup(a.groupId, project.id);
        break;
      case 'leave':
        ops.leaveGroup(a.groupId, project.id);
        break;
      case 'move': {
        const g = s.groups.find((x) => x.id === a.groupId);
        if (g) ops.moveMember(g, project.id, a.step);
        break;
      }
      case 'remove':
        ops.askRemoveProject(project.id);
        break;
    }
  };
  return (
    <div className={'project-row' + (nested ? ' nested' : '') + (active ? ' active' : '') + (open ? ' open' : '')}>
      <button
        type="button"
        className="project"
        title={project.path}
        onClick={() => {
          ops.selectFromRow(project.id);
          ops.closeMenus();
        }}
      >
        <span className={'dot ' + status} />
        <span className="project-text">
          <span className="project-name-row">
            <span className="project-name">{project.name}</span>
            <span className={'kind ' + project.buildType}>{BUILD_TYPE_LABELS[project.buildType]}</span>
            {project.autostart && (
              <span className="kind boot" title={T.autostartChipTitle}>
                {T.autostartChip}
              </span>
            )}
          </span>
          <span className="project-meta">{STATUS_LABELS[status]}</span>
        </span>
      </button>
      <button
        ref={moreRef}
        type="button"
        className="icon-btn more-btn"
        title={T.more}
        aria-label={T.more}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? 'project-actions-menu' : undefined}
        onClick={() => {
          ops.selectFromRow(project.id);
          ops.toggleProjectMenu(project.id);
        }}
      >
        <MoreIcon />
      </button>
      {open && (
        <PopoverMenu anchorRef={moreRef} layoutKey={status} onClose={ops.closeMenus}>
          <MenuEntries entries={projectMenu(project, s.groups, membershipOf(s.groups, project.id))} onChoose={choose} />
        </PopoverMenu>
      )}
    </div>
  );
}
