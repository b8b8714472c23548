// The version manifests of a project, read and then rewritten. The first byte
// picks which file the rest becomes (beside a plain package.json when it is
// not package.json itself); a rewrite that succeeds must read back as the
// version written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "testing/temp_tree.hpp"
#include "version/version.hpp"

namespace {

constexpr std::string_view manifests[] = {"package.json", "src-tauri/tauri.conf.json", "tauri.conf.json",
                                          "Cargo.toml", "src-tauri/Cargo.toml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace qv = quorvane_core::version;
    static const quorvane_core::testing::TempTree folder;
    if (size == 0) return 0;
    std::error_code ec;
    std::filesystem::remove_all(folder / "src-tauri", ec);
    std::filesystem::remove(folder / "tauri.conf.json", ec);
    std::filesystem::remove(folder / "Cargo.toml", ec);
    std::string_view target = manifests[data[0] % std::size(manifests)];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (target != "package.json") folder.write("package.json", "{\"name\":\"app\"}");
    folder.write(target, text);

    (void)qv::inspect(folder.root());
    if (qv::apply(folder.root(), "9.8.7-rc.1+b2")) {
        auto after = qv::inspect(folder.root());
        if (!after || after->version != "9.8.7-rc.1+b2") std::abort();
    }
    return 0;
}
