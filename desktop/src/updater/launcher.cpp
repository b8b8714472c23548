// The Linux install launcher. The application folder is recognised by its
// marker file; the script is written into a private folder (never under a
// predictable name in the shared temporary folder) and run by /bin/bash in a
// process group of its own, never reaped: it outlives this process.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/spawn.hpp"
#include "updater/app_folder.hpp"
#include "updater/install_script.hpp"
#include "updater/updater.hpp"

namespace quorvane_desktop_lib::updater {

namespace {

using quorvane_core::Error;
using quorvane_core::Result;
using quorvane_core::Status;

// Gives the updater its Linux means of starting an install. One launcher object finds the running
// program and its application folder, writes the embedded script to a fresh temporary folder, and
// starts a given command line. The script's path passes from writing to the caller, who puts it in
// the command line and hands it back for removal if the start fails. The launcher keeps no state
// between calls, and failures come back as results holding the system error.
constexpr const char* script_name = "linux-update.sh";

class LinuxLauncher : public InstallLauncher {
public:
    Result<fs::path> current_exe() override {
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return quorvane_core::fail(Error::io(ec));
        return exe;
    }

    std::optional<fs::path> locate_bundle(const fs::path& exe) override {
        return bundle_of(exe);
    }

    Result<fs::path> write_script() override {
        std::error_code ec;
        fs::path tmp = fs::temp_directory_path(ec);
        if (ec) return quorvane_core::fail(Error::io(ec));
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string
        // that ends with them.
        std::string templ = (tmp / ("quorvane-" + std::string(script_name) + "-" +
                                    std::to_string(::getpid()) + ".XXXXXX"))
                                .string();
        // The folder is created with mode 0700 under a name that did not exist before; afterwards
        // templ holds its real path.
        if (!::mkdtemp(templ.data())) return quorvane_core::fail(Error::io(errno));
        fs::path dir = templ;
        fs::path script = dir / script_name;
        int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (fd < 0) {
            // Saved first, because rmdir may overwrite errno.
            int err = errno;
            ::rmdir(dir.c_str());
            return quorvane_core::fail(Error::io(err));
        }
        std::string_view body = install_script_text();
        int err = 0;
        // write may take only part of the text: of 10000 bytes, a return of 4096 leaves 5904 for
        // the next round. An interrupted call is repeated with nothing removed.
        while (!body.empty()) {
            ssize_t n = ::write(fd, body.data(), body.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            body.remove_prefix(static_cast<size_t>(n));
        }
        // A late write error can surface at close, but it must not replace an earlier one.
        if (::close(fd) != 0 && err == 0) err = errno;
        if (err != 0) {
            remove_script(script);
            return quorvane_core::fail(Error::io(err));
        }
        return script;
    }

    // The order matters: rmdir only removes an empty folder. Errors are ignored, so this can also
    // clean up after a partial write.
    void remove_script(const fs::path& script) override {
        ::unlink(script.c_str());
        ::rmdir(script.parent_path().c_str());
    }

    Status spawn(const std::vector<std::string>& argv, int lock_fd) override {
        quorvane_core::platform::SpawnOptions opts;
        // at() throws on an empty argv, before the begin() + 1 below could step past the end.
        opts.program = argv.at(0);
        opts.args.assign(argv.begin() + 1, argv.end());
        // A negative lock_fd means there is no lock to pass on. Otherwise the variable tells the
        // script to look for it at descriptor 3, whatever its number is here.
        if (lock_fd >= 0) {
            opts.pass_fd = lock_fd;
            opts.env = {{"QV_INSTANCE_LOCK_FD", "3"}};
        }
        auto child = quorvane_core::platform::spawn(opts);
        if (!child) return quorvane_core::fail(child.error());
        return {};
    }
};

}  // namespace

std::shared_ptr<InstallLauncher> linux_launcher() { return std::make_shared<LinuxLauncher>(); }

}  // namespace quorvane_desktop_lib::updater
