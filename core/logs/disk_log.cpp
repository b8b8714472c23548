#include "logs/disk_log.hpp"

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.hpp"

namespace quorvane_core::logs {

void append_record(std::string& out, std::string_view ts, std::string_view stream, std::string_view text,
                   bool one_line) {
    out.append(ts);
    out.append(" [");
    out.append(stream);
    out.append("] ");
    std::size_t start = out.size();
    out.append(text);
    if (!one_line && (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos))
        for (std::size_t i = start; i < out.size(); ++i)
            if (out[i] == '\n' || out[i] == '\r') out[i] = ' ';
    out.push_back('\n');
}

DiskLog::DiskLog(DiskLog&& o) noexcept
    : limit(o.limit),
      failed(o.failed),
      path_(std::move(o.path_)),
      fd_(o.fd_),
      size_(o.size_),
      release_(std::move(o.release_)) {
    o.fd_ = -1;
}

DiskLog& DiskLog::operator=(DiskLog&& o) noexcept {
    if (this != &o) {
        close_file();
        join_release();
        limit = o.limit;
        failed = o.failed;
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        size_ = o.size_;
        release_ = std::move(o.release_);
        o.fd_ = -1;
    }
    return *this;
}

DiskLog::~DiskLog() {
    close_file();
    join_release();
}

void DiskLog::join_release() {
    if (release_.joinable()) release_.join();
}

void DiskLog::release_later(int fd) {
    if (fd < 0) return;
    join_release();
    try {
        release_ = std::thread([fd]() noexcept {
            pthread_setname_np(pthread_self(), "quorvane-logrm");
            ::close(fd);  // the file has no name left: its pages are freed here
        });
    } catch (...) {
        ::close(fd);  // no thread to be had: free it here
    }
}

namespace {

// A hold on the regular file `target` that is about to be replaced, so the
// freeing of its pages waits for that hold's close; -1 when there is none
// (no file, or not a plain one: then nothing changes).
int hold_replaced(const fs::path& target) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void DiskLog::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<DiskLog> DiskLog::create(const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return fail(Error::io(ec));
    }
    DiskLog log(path);
    if (auto ok = log.reopen(); !ok) return fail(ok.error());
    if (log.size_ >= log.limit) {
        if (auto r = log.rotate(); !r) return fail(r.error());
    }
    return log;
}

Status DiskLog::reopen() {
    close_file();
    // The user's alone: a log holds whatever the service prints.
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Error::io(errno));
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(Error::io(e));
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return {};
}

Result<std::string> DiskLog::rotate() {
    close_file();
    std::string name = path_.filename().string();
    bool readable = text::is_valid_utf8(name) && !name.empty();
    fs::path target = path_.parent_path() / ((readable ? name : std::string("run.log")) + ".1");
    std::error_code ec;
    int replaced = hold_replaced(target);
    // A plain file removal: a folder in the way must make the rename fail, not vanish.
    fs::remove(target, ec);
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        int e = errno;
        release_later(replaced);
        return fail(Error::io(e));
    }
    release_later(replaced);
    if (auto ok = reopen(); !ok) return fail(ok.error());
    std::string shown = readable ? target.filename().string() : std::string("上一份日志");
    std::string header = "# 较早的日志已写入 " + shown + "\n";
    if (auto ok = write_all(header); !ok) return fail(ok.error());
    size_ += header.size();
    return "较早的日志已写入 " + shown;
}

Status DiskLog::write_all(std::string_view data) {
    if (fd_ < 0) return fail(Error::io_text("日志文件未打开"));
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(Error::io(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status DiskLog::write_records(std::string_view data, std::span<const std::size_t> ends,
                              std::vector<std::string>& notices) {
    if (failed) return {};
    std::size_t chunk_start = 0;  // first byte not yet written
    uint64_t pending = 0;         // bytes of [chunk_start, record start) counted into size
    std::size_t rec_start = 0;
    for (std::size_t end : ends) {
        uint64_t len = end - rec_start;
        uint64_t size_now = size_ + pending;
        if (size_now != 0 && size_now + len > limit) {
            // Flush what fits in the current file, then rotate before this record.
            if (pending) {
                if (auto ok = write_all(data.substr(chunk_start, rec_start - chunk_start)); !ok) return ok;
                size_ += pending;
                pending = 0;
            }
            auto notice = rotate();
            if (!notice) return fail(notice.error());
            notices.push_back(std::move(*notice));
            chunk_start = rec_start;
        }
        pending += len;
        rec_start = end;
    }
    if (pending) {
        if (auto ok = write_all(data.substr(chunk_start, rec_start - chunk_start)); !ok) return ok;
        size_ += pending;
    }
    return {};
}

}  // namespace quorvane_core::logs
