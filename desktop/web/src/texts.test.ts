import { describe, expect, it } from 'vitest';
import { confirmTexts, editorTexts, settingsTexts, updateTexts, versionTexts } from './texts';

// Texts assembled from pieces, where a lost or doubled space would hide.
describe('assembled texts', () => {
  it.each<[string, string, string]>([
    [
      'Node hint',
      editorTexts.nodeHint('pnpm'),
      '启动命令是 pnpm run 脚本名。程序参数放在 -- 之后，传给脚本本身。打包、检查、测试在工具栏的「执行」里运行，使用这里的 Node 路径和环境变量，不会停掉正在运行的服务。Node 路径留空时，按 .nvmrc 或 .node-version 选用 nvm、fnm 中的对应版本。没有版本文件、且系统 PATH 中找不到 node 时，使用它们的默认版本。',
    ],
    [
      'Maven hint, one ASCII space after MAVEN_HOME。',
      editorTexts.mavenHint('./mvnw'),
      '未填写 Maven 主目录时，启动命令是 ./mvnw spring-boot:run。填写后改用该目录中的 mvn，并设置 MAVEN_HOME。 勾选覆盖后，用户设置文件以 -s 传入，本地仓库以 -Dmaven.repo.local 传入。Profile、JVM 参数和程序参数会分别写成 -Dspring-boot.run.profiles、-Dspring-boot.run.jvmArguments 和 -Dspring-boot.run.arguments。Maven 参数追加在命令末尾。',
    ],
    [
      'Gradle hint',
      editorTexts.gradleHint('./gradlew'),
      '启动命令是 ./gradlew bootRun --no-daemon。Gradle 参数追加在命令末尾，程序参数通过 --args 传入。JVM 参数写入本次进程的 JAVA_TOOL_OPTIONS，Gradle 自身也会继承。',
    ],
    ['Maven version note', editorTexts.mavenVersionNote('3.9.9'), '(版本: 3.9.9)'],
    ['version hint, known', settingsTexts.versionHint('0.1.1'), '当前版本 v0.1.1。发现新版本后可以下载安装，安装时应用会退出并重新打开。'],
    ['version hint, unknown', settingsTexts.versionHint(''), '当前版本 读取中。发现新版本后可以下载安装，安装时应用会退出并重新打开。'],
    ['latest version', updateTexts.upToDate('0.1.1'), '当前已是最新版本（v0.1.1）'],
    ['offer line', updateTexts.offerLead + 'v0.2.0' + updateTexts.offerCurrent('0.1.1'), '发现新版本 v0.2.0（当前 v0.1.1）'],
    ['downloading', updateTexts.downloading('0.2.0'), '正在下载 v0.2.0…'],
    ['download button', updateTexts.downloadingButton(7), '下载中 7%'],
    ['downloaded', updateTexts.downloaded('0.2.0'), '新版本 v0.2.0 已下载完成。安装时本应用会退出并重新打开。'],
    ['files note', versionTexts.files(['package.json', 'src-tauri/tauri.conf.json']), '会把 package.json、src-tauri/tauri.conf.json 里的版本设成这个值。已经一致的文件不改。'],
    ['group deletion', confirmTexts.deleteGroupBody('a b'), '确定删除分组「a b」？组内项目会回到未分组，不会停止，也不会从列表移除。'],
  ])('%s', (_, text, want) => {
    expect(text).toBe(want);
  });
});
