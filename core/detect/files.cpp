/*
 * Holds the file and text helpers for detection: a size-capped read that does not wait on special
 * files, file type and permission tests, ASCII case handling and cutting a string by characters. A
 * file that cannot be read gives an empty optional, and a failed stat gives false, so callers see
 * no error code. The functions share no state.
 */
#include "detect/files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.hpp"

namespace quorvane_core::detect {

std::optional<FileBytes> read_regular(const fs::path& p, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The type is tested on the open descriptor rather than the path, so it belongs to the very
    // file being read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    FileBytes out;
    // One byte beyond the limit is requested to tell a full file from a longer one. With limit 10,
    // an 11-byte file yields 11 bytes, gets flagged and is cut back to 10.
    const std::size_t want = limit == no_limit ? no_limit : limit + 1;
    char buf[65536];
    while (out.bytes.size() < want) {
        std::size_t chunk = std::min<std::size_t>(sizeof buf, want - out.bytes.size());
        ssize_t n = ::read(fd, buf, chunk);
        if (n < 0) {
            // A signal interrupted the read before it delivered data; trying again loses nothing.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (limit != no_limit && out.bytes.size() > limit) {
        out.bytes.resize(limit);
        out.over_limit = true;
    }
    return out;
}

// stat follows links, so a link to a regular file counts and a dangling one does not.
bool is_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_exec_bit(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

// Independent of the locale, and bytes from 0x80 up stay unchanged, which keeps UTF-8 sequences
// intact.
static char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ascii_istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ascii_iequals(s.substr(0, prefix.size()), prefix);
}

}  // namespace quorvane_core::detect

namespace quorvane_core::detect {

// Length of the UTF-8 sequence starting at s[i], or 1 for an invalid byte,
// matching how text::char_count counts.
static std::size_t seq_len(std::string_view s, std::size_t i) {
    // char may be signed; without the cast a byte such as 0xE4 could turn negative and fail the
    // shift tests below.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 1;
    // A matching lead byte is not enough: the following bytes must complete a valid sequence, or
    // the lead counts alone.
    if (!text::is_valid_utf8(s.substr(i, n))) return 1;
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    // Advances by whole sequences, so the cut does not split a character: "中文字" with n = 2 moves 3
    // + 3 bytes and returns 6.
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += seq_len(s, i);
    return s.substr(0, i);
}

}  // namespace quorvane_core::detect
