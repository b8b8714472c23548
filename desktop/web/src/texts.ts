// Every text the page shows. Tests import them from here, so one misplaced
// space is one failing check rather than a silent drift.

import type { BuildType, RunStatus } from './types';

export const T = {
  productName: 'Quorvane',
  makerName: 'Meravond',
  operationFailed: '操作失败',
  noBridge: '无法连接到 Quorvane',

  // Sidebar
  collapseSidebar: '折叠侧栏',
  revealSidebar: '展开侧栏',
  productLinkTitle: '打开 Quorvane 产品页',
  settings: '设置',
  updateOffered: '有新版本',
  newGroup: '新建分组',
  addProject: '添加项目',
  emptyNoProjects: '还没有项目。添加一个本地 Java 或 Node 目录。',
  emptyOnlyGroups: '分组里还没有项目。先添加一个本地目录，再从项目菜单加入分组。',
  ungrouped: '未分组',
  startGroup: '启动分组',
  stopGroup: '停止分组',
  more: '更多',
  groupActions: '分组操作',
  autostartChip: '自启',
  autostartChipTitle: '开机自启',

  // Group menu
  restart: '重启',
  rename: '重命名',
  deleteGroup: '删除分组',

  // Project menu
  forget: '清除记录',
  autostartEntry: '开机自启',
  markOn: '开',
  markOff: '关',
  newGroupAndJoin: '新建分组并加入',
  joinGroup: (name: string) => `加入「${name}」`,
  leaveGroup: '移出分组',
  moveUp: '上移',
  moveDown: '下移',
  remove: '移除',

  // Group summaries
  summaryEmpty: '空',
  summaryUnknown: '未知',
  summaryFailed: '失败',
  summaryIdle: '未运行',
  summaryRunning: '运行中',
  summaryStarting: '启动中',
  summaryStopping: '停止中',

  // Group action results
  groupNoMembers: (name: string) => `「${name}」里还没有项目。`,
  groupNothingRunning: (name: string) => `「${name}」里的项目都没在运行。`,
  groupAllRunning: (name: string) => `「${name}」里的项目已在运行。`,
  groupDone: (verb: string, name: string) => `已${verb}「${name}」。`,
  verbStart: '启动',
  verbStop: '停止',
  verbRestart: '重启',
  failedMember: (name: string, message: string) => `${name}：${message}`,
  listSeparator: '；',

  // Main screen messages
  autostartOnNeedsLogin: (name: string) =>
    `已开启「${name}」的开机自启。请在设置中打开「登录后启动 Quorvane」，下次登录才会自动运行。`,
  autostartOn: (name: string) => `已开启「${name}」的开机自启。下次登录时会使用默认配置启动。`,
  autostartOff: (name: string) => `已关闭「${name}」的开机自启。`,
  pickProjectDir: '选择项目目录',

  // Workbench
  blankHeading: '添加一个项目，就可以启动、看日志、停止。',
  blankLine: '选择含 pom.xml、Gradle 构建文件或 JAR 的目录。',
  chooseDir: '选择目录',
  springBoot: 'Spring Boot',
  groupChipTitle: '所属分组',
  revealTitle: (path: string) => `在文件管理器中打开\n${path}`,
  runConfigs: '启动配置',
  start: '启动',
  stop: '停止',
  cancel: '取消',
  cancelling: '取消中',
  cancelTitle: (script: string) => `取消 ${script}`,
  exec: '执行',
  noScripts: '没有其他可执行的脚本',
  scriptJoin: '、',
  autostartCheck: '开机自启',
  autostartCheckTitle: '登录后 Quorvane 打开时，使用默认启动配置运行此项目',
  groupStart: '分组启动',
  groupStartTitle: '一键启动该分组时，这个项目使用的启动配置',
  defaultConfig: '默认配置',
  profile: 'Profile',
  profileListName: 'Spring Profile',
  profileTitle:
    '写入当前启动配置，并用于接下来的启动和重启。分组和开机自启如果用的是这套配置，也会跟着变。不指定时沿用 application.yml。',
  noProfile: '不指定',
  config: '配置',
  defaultMark: '（默认）',

  // Log panel
  tabAction: (label: string) => `动作 · ${label}`,
  tabMerged: '合并日志',
  tabLog: '日志',
  pausedFlag: '已暂停',
  searchLogs: '搜索日志',
  logLevel: '日志级别',
  allLevels: '全部级别',
  mergeLogs: '合并日志',
  mergeLogsTitle: '按时间同时查看全部项目的日志',
  autoScroll: '自动滚动',
  pause: '暂停显示',
  resume: '继续显示',
  clear: '清空显示',
  logFile: '日志文件',
  logFileTitle: '在文件管理器中显示这次运行的完整日志',
  copy: '复制',
  runLog: '运行日志',
  actionLog: '动作日志',
  noLogs: '暂无日志',
  unknownRecord: '这条记录对应的进程号已经对不上。清除记录不会结束任何进程。',

  // Script run texts
  runCancelling: (shown: string) => `正在取消 ${shown}`,
  runRunning: (shown: string) => `正在执行 ${shown}`,
  runCancelled: (shown: string) => `${shown} 已取消`,
  runExited: (shown: string, code: number) => `${shown} 已结束，退出码 ${code}`,
  runError: (shown: string, message: string) => `${shown} ${message}`,
  runEnded: (shown: string) => `${shown} 已结束`,
  cancelledMessage: '已取消',

  // Status bar
  ready: '就绪',
  pid: (pid: number) => `PID ${pid}`,
  exitCode: (code: number) => `退出码 ${code}`,
  port: (port: number) => `127.0.0.1:${port}`,
  cliNotReady: 'CLI 未就绪',
  makerTitle: '打开Meravond',
  hours: '小时',
  minutes: '分',
  seconds: '秒',
} as const;

export const STATUS_LABELS: Record<RunStatus, string> = {
  idle: '未运行',
  starting: '启动中',
  running: '运行中',
  stopping: '停止中',
  stopped: '已停止',
  startFailed: '启动失败',
  unknown: '状态未知',
};

export const BUILD_TYPE_LABELS: Record<BuildType, string> = {
  maven: 'Maven',
  gradle: 'Gradle',
  jar: 'JAR',
  node: 'Node',
};

export const SCRIPT_LABELS: Record<string, string> = {
  build: '打包',
  lint: '检查',
  test: '测试',
  typecheck: '类型检查',
};

export const LEVELS: { value: string; label: string }[] = [
  { value: 'ALL', label: T.allLevels },
  { value: 'ERROR', label: 'ERROR' },
  { value: 'WARN', label: 'WARN' },
  { value: 'INFO', label: 'INFO' },
  { value: 'DEBUG', label: 'DEBUG' },
];
