/*
 * Pins the text that display() yields for the error kinds, first from a table of errors built by
 * hand, then from a filesystem call that really fails.
 */
#include "error/error.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

using quorvane_core::Error;

TEST(ErrorDisplay, TextsByKind) {
    struct Case { Error e; std::string text; };
    const Case cases[] = {
        {Error::invalid(""), ""},
        {Error::invalid("路径不存在: /x"), "路径不存在: /x"},
        {Error::not_found(), "未找到项目"},
        {Error::conflict("项目已在运行"), "项目已在运行"},
        {Error::io(ENOENT), "No such file or directory (os error 2)"},
        {Error::io(ETIMEDOUT), std::string(strerror(ETIMEDOUT)) + " (os error " + std::to_string(ETIMEDOUT) + ")"},
        {Error::db("database is locked"), "数据库错误: database is locked"},
        {Error::json("missing field `id`"), "数据格式错误: missing field `id`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
}

TEST(ErrorDisplay, IoFromAFilesystemFailureKeepsOnlyTheSystemText) {
    // Passing `ec` selects the overload that reports through it instead of throwing; the looked-up
    // path must not show up in the text.
    std::error_code ec;
    (void)std::filesystem::canonical("/definitely/not/here", ec);
    ASSERT_TRUE(ec);
    Error e = Error::io(ec);
    EXPECT_TRUE(e.is(quorvane_core::ErrorKind::Io));
    EXPECT_EQ(e.display(), "No such file or directory (os error 2)");
    // io_text leaves os_error at 0, so the text stands alone, without an "(os error N)" suffix.
    EXPECT_EQ(Error::io_text("unexpected end of file").display(), "unexpected end of file");
}
