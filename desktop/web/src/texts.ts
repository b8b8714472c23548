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

// The dialogs.

export const dialogTexts = {
  close: '关闭',
  cancel: '取消',
} as const;

export const editorTexts = {
  titleEdit: '编辑启动配置',
  titleNew: '新建启动配置',
  name: '配置名称',
  isDefault: '默认配置',
  yes: '是',
  no: '否',
  nodePath: 'Node 路径',
  nodePicker: '选择 node 可执行文件',
  jdkPath: 'JDK 路径',
  jdkPicker: '选择 JDK 目录',
  workingDirectory: '工作目录',
  workingDirectoryPicker: '选择工作目录',
  springProfile: 'Spring Profile',
  springProfilePlaceholder: '留空则使用 application.yml',
  readyMode: '就绪检测',
  readyUrl: '健康检查地址',
  readyUrlNodePlaceholder: 'http://127.0.0.1:5173/',
  readyUrlJavaPlaceholder: 'http://127.0.0.1:8080/actuator/health',
  readyAuto: '自动',
  readySpringLog: 'Spring 启动日志',
  readyProcess: '进程仍在运行',
  readyHttp: '本机健康检查',
  nodeHeading: 'Node 配置',
  nodeHint: (launcher: string) =>
    '启动命令是 ' + launcher +
    ' run 脚本名。程序参数放在 -- 之后，传给脚本本身。打包、检查、测试在工具栏的「执行」里运行，使用这里的 Node 路径和环境变量，不会停掉正在运行的服务。Node 路径留空时，按 .nvmrc 或 .node-version 选用 nvm、fnm 中的对应版本。没有版本文件、且系统 PATH 中找不到 node 时，使用它们的默认版本。',
  mavenHeading: 'Maven 配置',
  // The single ASCII space after "MAVEN_HOME。" is intended.
  mavenHint: (launcher: string) =>
    '未填写 Maven 主目录时，启动命令是 ' + launcher +
    ' spring-boot:run。填写后改用该目录中的 mvn，并设置 MAVEN_HOME。 勾选覆盖后，用户设置文件以 -s 传入，本地仓库以 -Dmaven.repo.local 传入。Profile、JVM 参数和程序参数会分别写成 -Dspring-boot.run.profiles、-Dspring-boot.run.jvmArguments 和 -Dspring-boot.run.arguments。Maven 参数追加在命令末尾。',
  gradleHeading: 'Gradle 配置',
  gradleHint: (launcher: string) =>
    '启动命令是 ' + launcher +
    ' bootRun --no-daemon。Gradle 参数追加在命令末尾，程序参数通过 --args 传入。JVM 参数写入本次进程的 JAVA_TOOL_OPTIONS，Gradle 自身也会继承。',
  jarHeading: 'JAR 配置',
  jarHint: '按 java、JVM 参数、-jar、JAR 路径、程序参数的顺序启动。JAR 路径必须位于项目目录内。',
  script: '脚本',
  scriptNone: '选择脚本',
  programArgs: '程序参数',
  programArgsNodePlaceholder: '--port 5173',
  programArgsJavaPlaceholder: '--server.port=8080',
  jvmArgs: 'JVM 参数',
  jvmArgsPlaceholder: '-Xmx512m',
  noScripts: 'package.json 里没有可运行的脚本。',
  scriptNotListed: '当前脚本不在 package.json 的 scripts 中。',
  mavenHome: 'Maven 主目录',
  mavenHomePicker: '选择 Maven 主目录',
  userSettingsFile: '用户设置文件',
  userSettingsPicker: '选择用户设置文件',
  userSettingsPlaceholder: 'settings.xml',
  localRepository: '本地仓库',
  localRepositoryPicker: '选择本地仓库',
  override: '覆盖',
  userSettingsUnused: '未勾选覆盖，启动时不会使用该文件',
  localRepositoryUnused: '未勾选覆盖，启动时不会使用该目录',
  mavenArgs: 'Maven 参数',
  mavenArgsPlaceholder: '-DskipTests -Pdev',
  gradleArgs: 'Gradle 参数',
  gradleArgsPlaceholder: '-x test --offline',
  jarPath: 'JAR 路径',
  jarPicker: '选择 JAR 文件',
  jarPlaceholder: 'app.jar',
  mavenVersionNote: (version: string) => '(版本: ' + version + ')',
  envHeading: '环境变量',
  envAdd: '添加',
  envKeyPlaceholder: '名称',
  envValuePlaceholder: '值',
  envSecretPlaceholder: (store: string) => '已保存在' + store + '，留空则不修改',
  // A stored secret whose row is no longer secret: saving deletes it.
  envSecretDropPlaceholder: '保存后删除已保存的值',
  envSecretDropNote: (store: string) => '已取消「秘密」：保存后会删除已保存在' + store + '中的值。',
  envSecret: '秘密',
  envRemove: '删除',
  envSecretNote: (store: string) => '秘密值写入' + store + '，不会进入数据库和日志。',
  create: '新建',
  duplicate: '复制',
  remove: '删除',
  save: '保存配置',
  saved: '配置已保存',
} as const;

export const groupTexts = {
  createTitle: '新建分组',
  renameTitle: '重命名分组',
  createButton: '创建',
  renameButton: '保存',
  field: '分组名称',
} as const;

export const confirmTexts = {
  deleteGroupTitle: '删除分组',
  deleteGroupBody: (name: string) =>
    '确定删除分组「' + name + '」？组内项目会回到未分组，不会停止，也不会从列表移除。',
  deleteGroupButton: '删除分组',
  removeProjectTitle: '移除项目',
  removeProjectBody: (name: string) => '确定从列表中移除「' + name + '」？磁盘上的项目目录会保留。',
  removeProjectButton: '确认移除',
  noteRunning: '该项目正在运行，移除前会先停止进程。',
  noteUnknown: '当前有一条无法确认归属的运行记录，需要先清除记录才能移除。',
} as const;

export const versionTexts = {
  title: '设置版本',
  field: '版本',
  placeholder: '1.2.3',
  loading: '正在读取当前版本。',
  noFiles: '没有可写入的版本字段。',
  files: (files: readonly string[]) => '会把 ' + files.join('、') + ' 里的版本设成这个值。已经一致的文件不改。',
  run: '执行',
} as const;

export const settingsTexts = {
  title: '设置',
  subtitle: '登录启动、命令行与版本',
  appHeading: '应用',
  appHint: '登录系统后自动打开 Quorvane。退出应用时，由它启动的项目会停止。',
  launchAtLogin: '登录后启动 Quorvane',
  notEnabled: '系统没有打开开机自启，请再试一次。',
  notDisabled: '系统没有关闭开机自启，请再试一次。',
  cliHeading: '命令行',
  versionHeading: '版本',
  versionHint: (current: string) =>
    '当前版本 ' + (current ? 'v' + current : '读取中') + '。发现新版本后可以下载安装，安装时应用会退出并重新打开。',
  updateOffered: '有新版本可安装',
  updateAuto: '启动后会自动检查更新',
  viewUpdate: '查看更新',
  checkUpdate: '检查更新',
} as const;

export const cliTexts = {
  checking: '检查中',
  checkFailed: '检查失败',
  missingSource: '未包含命令行',
  notInstalled: '未安装',
  conflict: '位置被占用',
  outdated: '版本落后',
  mismatch: '版本不一致',
  installed: '已安装',
  unknown: '未知状态',
  installing: '正在安装…',
  update: '更新命令行',
  reinstall: '重新安装',
  install: '安装到终端',
  cannotInstall: '无法安装',
  adviceExport: '把下面这一行加入 shell 配置后重新打开终端。',
  adviceFolder: '把下面的目录加入用户 PATH 后重新打开终端。',
  notOnPath: '当前终端的 PATH 里没有 ~/.local/bin。',
  pathUnchecked: '未能确认终端 PATH。若 quorvane 找不到，',
  detailChecking: '正在检查命令行…',
  detailNotInstalled: '安装后可在终端使用 quorvane。它通过本机接口操作已经打开的 Quorvane。',
  detailOutdated: (installed: string, app: string) => '已安装 v' + installed + '，当前应用是 v' + app + '。更新后与这一版配套。',
  detailMismatch: (installed: string, app: string) => '已安装 v' + installed + '，当前应用是 v' + app + '。',
  detailInstalled: '已安装。',
  detailInstalledReady: '已安装。新开一个终端后可使用 quorvane，桌面应用需要保持打开。',
} as const;

export const updateTexts = {
  titleBlocked: '需要更新后才能继续使用',
  titleAuto: '发现新版本',
  titleManual: '检查更新',
  checking: '正在检查更新…',
  idle: '准备检查更新…',
  upToDate: (current: string) => '当前已是最新版本（v' + current + '）',
  blockedWarning: '当前版本无法继续使用，请下载并安装新版本后再操作。',
  offerLead: '发现新版本 ',
  offerCurrent: (current: string) => '（当前 v' + current + '）',
  downloading: (version: string) => '正在下载 v' + version + '…',
  downloadingButton: (percent: number) => '下载中 ' + percent + '%',
  downloaded: (version: string) => '新版本 v' + version + ' 已下载完成。安装时本应用会退出并重新打开。',
  later: '稍后',
  laterAgain: '稍后再说',
  download: '下载更新',
  install: '立即更新',
  retry: '重试',
  close: '关闭',
  closeGlyph: '×',
  checkFailed: '检查更新失败',
  downloadFailed: '下载更新失败',
  installFailed: '安装更新失败',
  installRefused: '安装失败',
} as const;

// The four texts that follow the platform mark, fixed once when the page loads.
export const platformTextTable = {
  mac: {
    secretStoreLabel: '钥匙串',
    jdkPathPlaceholder: '/Library/Java/JavaVirtualMachines/.../Contents/Home',
    mavenHomePlaceholder: '/usr/local/apache-maven-3.9.9',
    nodePathPlaceholder: '/usr/local/bin/node',
  },
  windows: {
    secretStoreLabel: '凭据管理器',
    jdkPathPlaceholder: 'C:\\Program Files\\Java\\jdk-21',
    mavenHomePlaceholder: 'C:\\apache-maven-3.9.9',
    nodePathPlaceholder: 'C:\\Program Files\\nodejs\\node.exe',
  },
  linux: {
    secretStoreLabel: '系统密钥环',
    jdkPathPlaceholder: '/usr/lib/jvm/java-21-openjdk',
    mavenHomePlaceholder: '/usr/local/apache-maven-3.9.9',
    nodePathPlaceholder: '/usr/bin/node',
  },
} as const;
