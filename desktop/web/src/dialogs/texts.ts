// Every user-visible text of the dialogs. Tests import them from here, so a
// stray space or a half-width mark fails a check instead of slipping through.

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
