// Installing a downloaded update: the package is verified again, the
// application folder is checked to be the application's alone and replaceable
// (with room for the install), the install script is started detached with the
// one-desktop lock, and the application exits shortly after so the script can
// swap the folder and start the new version, which takes the lock over. A
// failed install leaves a note that the next start of the application reads
// once.

#include <unistd.h>

#include <thread>

#include "error/error.hpp"
#include "instance_lock.hpp"
#include "process/thread.hpp"
#include "updater/app_folder.hpp"
#include "updater/updater.hpp"
#include "updater/verify.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

// Left in the data folder by the install script when it gave up.
constexpr const char* failure_note_name = "update-failed";

}  // namespace

void Updater::read_failure_note(UpdaterHost& host) {
    auto dir = host.app_data_dir();
    if (!dir) return;
    const fs::path note = *dir / failure_note_name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(note, ec))) return;
    // Told once: the note goes as soon as it has been read.
    if (!fs::remove(note, ec)) return;
    const std::string cv = running_version(host);
    std::lock_guard lk(mu_);
    if (std::holds_alternative<state::Idle>(status_))
        status_ = state::Error{cv, "上次更新未完成，详见 update.log"};
}

InstallResult Updater::install(const std::shared_ptr<UpdaterHost>& host_ptr) {
    UpdaterHost& host = *host_ptr;
    auto refuse = [](std::string message) { return InstallResult{false, std::move(message)}; };
    PendingUpdate pending;
    {
        std::lock_guard lk(mu_);
        if (installing_ || downloading_) return refuse("更新正在进行");
        if (!std::holds_alternative<state::Downloaded>(status_)) return refuse("更新尚未下载完成");
        if (!pending_) return refuse("找不到已下载的更新包，请重新下载");
        pending = *pending_;
        installing_ = true;
    }
    // Clears `installing_` on every refusal; released once the script runs,
    // since the process is about to end.
    bool started = false;
    struct Release {
        Updater& u;
        bool& started;
        ~Release() {
            if (started) return;
            std::lock_guard lk(u.mu_);
            u.installing_ = false;
        }
    } release{*this, started};

    if (!pending.downloaded) return refuse("找不到已下载的更新包，请重新下载");
    const fs::path package = *pending.downloaded;
    if (auto ok = verify_sha512(package, pending.sha512); !ok) {
        ::unlink(package.c_str());
        fail_unguarded(host, ok.error());
        return refuse(ok.error());
    }

    auto dir = host.app_data_dir();
    if (!dir) return refuse(dir.error());
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return refuse("无法创建更新目录: " + quorvane_core::Error::io(ec).display());
    const fs::path log = *dir / "update.log";

    auto exe = launcher_->current_exe();
    if (!exe) return refuse("无法定位当前程序: " + exe.error().display());
    auto bundle = launcher_->locate_bundle(*exe);
    if (!bundle) return refuse(cfg_.platform.not_bundle_text);
    // Refused here, while the application still runs and can say why; the
    // script checks the folder again before it moves anything.
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    if (auto why = replace_refusal(*bundle, temp, package)) return refuse(*why);
    auto script = launcher_->write_script();
    if (!script) return refuse("无法写入更新脚本: " + script.error().display());
    std::vector<std::string> argv = {"/bin/bash",      script->string(), bundle->string(),
                                     package.string(), log.string(),    std::to_string(::getpid()),
                                     pending.version,  pending.sha512,  (*dir / failure_note_name).string(),
                                     (*dir / instance_lock_name).string()};
    if (auto spawned = launcher_->spawn(argv, cfg_.instance_lock_fd); !spawned) {
        launcher_->remove_script(*script);
        return refuse("无法启动安装程序: " + spawned.error().display());
    }
    started = true;

    // The script waits for this process to end; the short delay lets the
    // answer reach the page first.
    auto delay = cfg_.exit_delay;
    auto keep = host_ptr;
    if (!quorvane_core::process::start_detached("", [keep, delay] {
            std::this_thread::sleep_for(delay);
            keep->request_exit(0);
        }))
        host.request_exit(0);
    return InstallResult{true, std::nullopt};
}

}  // namespace quorvane_desktop_lib::updater
