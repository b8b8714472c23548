#pragma once
// Where the application keeps its data, and the guards on paths other parts use.

#include <filesystem>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quorvane_core::paths {

namespace fs = std::filesystem;

inline constexpr std::string_view app_dir_name = "app.quorvane.desktop";
inline constexpr std::string_view former_app_dir_name = "app.tavilex.desktop";
inline constexpr std::string_view db_file_name = "quorvane.db";
inline constexpr std::string_view former_db_file_name = "tavilex.db";

// The environment the data-directory rule reads, taken once so the rule can
// be computed (and tested) without touching the process environment.
struct DataDirEnv {
    std::string xdg_data_home;  // empty when unset
    std::string home;           // empty when unset
    std::string user_db_home;   // the user database's home; looked up only when `home` is empty
    static DataDirEnv current();
};

// $HOME when non-empty, else the user database's home. Invalid
// "找不到用户主目录" when neither gives one. Touches nothing on disk.
Result<fs::path> home_dir();
Result<fs::path> home_dir(const DataDirEnv& env);
// $XDG_DATA_HOME (when absolute) else $HOME/.local/share (else the user
// database's home), joined with "app.quorvane.desktop". Touches nothing on disk.
// Invalid "无法定位本机数据目录" when no home folder can be found.
Result<fs::path> app_dir();
Result<fs::path> app_dir(const DataDirEnv& env);
// The folder app_dir() lives in (the user's data folder).
Result<fs::path> data_base_dir();
Result<fs::path> data_base_dir(const DataDirEnv& env);
// app_dir() after moving a former directory/database into place and creating
// it. The folder is made (or narrowed to) 0700, and the files an earlier
// release left there with wider bits (database, its journals, server.json,
// update.log) are narrowed to 0600.
Result<fs::path> ensure_app_dir();
Result<fs::path> ensure_app_dir(const DataDirEnv& env);

// Exactly 32 ASCII hex digits, else Invalid "日志路径无效".
Status safe_id(std::string_view id);
// logs / project_id / (instance_id + ".log") after safe_id on both ids.
Result<fs::path> instance_log_path(const fs::path& logs, std::string_view project_id,
                                   std::string_view instance_id);
// Canonical form of an existing path, else Invalid "路径不存在: {path}".
Result<fs::path> canonicalize_existing(const fs::path& p);
// Canonical path when it is the root or under it, else
// Invalid "路径必须位于项目目录内: {canonical path}".
Result<fs::path> ensure_inside(const fs::path& root, const fs::path& p);

}  // namespace quorvane_core::paths
