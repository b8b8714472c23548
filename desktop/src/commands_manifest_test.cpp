// The page's manifest of the named commands (desktop/web/commands.json) is
// the command table's own: the page's bridge and its scripted host are
// checked against that file, so it must say what the table says.

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "commands.hpp"

namespace {

using namespace quorvane_desktop_lib;

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CommandManifest, TheCommittedFileIsTheTables) {
    const std::string manifest = command_manifest();
    const char* write = std::getenv("QV_WRITE_MANIFEST");
    if (write && std::string_view(write) == "1") {
        std::ofstream(QV_COMMANDS_MANIFEST, std::ios::binary | std::ios::trunc) << manifest;
    }
    EXPECT_EQ(read_file(QV_COMMANDS_MANIFEST), manifest)
        << QV_COMMANDS_MANIFEST << " differs from the command table; to rewrite it, run "
        << "QV_WRITE_MANIFEST=1 desktop_tests --gtest_filter=CommandManifest.*";
}

TEST(CommandManifest, EachNameAndEachKeyOfACommandOnce) {
    auto manifest = Json::parse(command_manifest());
    std::set<std::string> names;
    for (const auto& c : manifest["commands"]) {
        std::string name = c["name"];
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(is_command(name)) << name;
        std::set<std::string> keys;
        for (const auto& k : c["keys"]) {
            EXPECT_TRUE(keys.insert(k["key"].get<std::string>()).second) << name << " " << k.dump();
            const std::set<std::string> kinds = {"text", "number", "boolean", "list", "config"};
            EXPECT_TRUE(kinds.contains(k["kind"].get<std::string>())) << name << " " << k.dump();
        }
    }
}

}  // namespace
