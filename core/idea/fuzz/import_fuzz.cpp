// Taking over a project's IDE run configurations and Maven settings. The first
// byte picks the project kind and which IDE file the rest becomes; the
// import and the Maven settings then read it from disk as they do for a user.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "idea/idea.hpp"
#include "testing/temp_tree.hpp"

namespace {

constexpr std::string_view files[] = {".idea/workspace.xml", ".idea/runConfigurations/app.xml", ".run/app.run.xml",
                                      ".idea/modules.xml"};
constexpr quorvane_core::model::BuildType kinds[] = {
    quorvane_core::model::BuildType::Maven, quorvane_core::model::BuildType::Gradle,
    quorvane_core::model::BuildType::Jar};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qi = quorvane_core::idea;
    static const quorvane_core::testing::TempTree folder;
    // The user's home and settings point into the scratch folder, so nothing
    // of the machine's own IDE set-up is read.
    static const qi::UserEnv env{folder.root().string(), std::nullopt, (folder / "config").string(),
                                 folder.root().string()};
    if (size == 0) return 0;
    std::error_code ec;
    std::filesystem::remove_all(folder / ".idea", ec);
    std::filesystem::remove_all(folder / ".run", ec);
    folder.dir("src/main");
    const auto kind = kinds[data[0] % std::size(kinds)];
    folder.write(files[(data[0] / std::size(kinds)) % std::size(files)],
                 std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    auto configs = qi::import_run_configs(folder.root(), kind, env);
    qi::apply_idea_maven_settings(folder.root(), kind, configs, env);
    return 0;
}
