#pragma once
// Test support: a store on a fresh database file in its own temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "testing/temp_tree.hpp"

namespace quorvane_core::store::testing {

namespace fs = std::filesystem;

// Ad-hoc statements on a store's own connection, for a test's set-up and its
// checks (triggers that make a write fail, counts of rows).
class RawStatements {
public:
    explicit RawStatements(Store& s) : s_(&s) {}
    explicit RawStatements(Store&& s) : owned_(std::move(s)), s_(&*owned_) {}
    RawStatements(const RawStatements&) = delete;
    RawStatements& operator=(const RawStatements&) = delete;

    Result<int64_t> exec(std::string_view sql, const std::vector<Value>& params = {}) {
        return s_->exec(sql, params);
    }
    Status query(std::string_view sql, const std::vector<Value>& params,
                 const std::function<Status(const Row&)>& on_row) {
        return s_->query(sql, params, on_row);
    }
    Status transaction(const std::function<Status()>& body) { return s_->transaction(body); }

private:
    std::optional<Store> owned_;
    Store* s_;
};

inline RawStatements raw(Store& s) { return RawStatements(s); }
inline RawStatements raw(Store&& s) { return RawStatements(std::move(s)); }

using quorvane_core::testing::TempTree;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = Store::open(db_path());
        ASSERT_TRUE(s) << s.error().display();
        store.emplace(std::move(*s));
    }
    fs::path db_path() const { return dir / "quorvane.db"; }

    // A row through the engine's statement API, failing the test on error.
    void sql(std::string_view q, const std::vector<Value>& params = {}) {
        auto r = raw(*store).exec(q, params);
        ASSERT_TRUE(r) << q << ": " << r.error().display();
    }
    int64_t count(std::string_view q, const std::vector<Value>& params = {}) {
        int64_t n = -1;
        auto st = raw(*store).query(q, params, [&](const Row& r) -> Status {
            n = r.integer(0);
            return {};
        });
        EXPECT_TRUE(st) << q << ": " << st.error().display();
        return n;
    }
    void add_project(std::string_view id, std::string_view name = "p", std::string_view last_used = "2024-01-01T00:00:00+08:00") {
        sql("INSERT INTO project (id, name, path, build_type, spring_boot, created_at, last_used_at, autostart) "
            "VALUES (?1, ?2, ?3, 'maven', 0, '2024-01-01T00:00:00+08:00', ?4, 0)",
            {id, name, "/src/" + std::string(id), last_used});
    }

    TempTree dir;
    std::optional<Store> store;
};

// What someone who can read a folder finds: the names of the files under it
// whose bytes contain `needle`.
inline std::vector<std::string> files_holding(const fs::path& dir, const std::string& needle) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(needle) != std::string::npos) found.push_back(fs::relative(e.path(), dir).string());
    }
    return found;
}

}  // namespace quorvane_core::store::testing
