#pragma once
// Where secret values of environment variables live: never in the database,
// never in a plain file. The engine holds one SecretStore as a shared handle
// and may call it from any thread. Secret values never appear in error texts.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace quorvane_core::secrets {

// Accounts are passed through unchanged (no trimming); the engine forms
// them as "{configId}:{key}".
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual Status set(std::string_view account, std::string_view value) = 0;
    // None when no item exists.
    virtual Result<std::optional<std::string>> get(std::string_view account) = 0;
    // `delete` of the interface; removing an account without items succeeds.
    virtual Status remove(std::string_view account) = 0;
};

// A thread-safe in-memory store for tests of the engine. fail_with makes every
// later operation fail with the given error until cleared with std::nullopt.
class MemorySecretStore final : public SecretStore {
public:
    Status set(std::string_view account, std::string_view value) override;
    Result<std::optional<std::string>> get(std::string_view account) override;
    Status remove(std::string_view account) override;

    void fail_with(std::optional<Error> e);
    std::map<std::string, std::string, std::less<>> items() const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string, std::less<>> items_;
    std::optional<Error> failure_;
};

}  // namespace quorvane_core::secrets
