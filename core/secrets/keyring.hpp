#pragma once
// The secret store on the desktop keyring (Secret Service through libsecret).
// Items carry the attributes service and account; items written under the
// application's former name are moved to the current service when read.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "secrets/secret_store.hpp"

namespace quorvane_core::secrets {

inline constexpr std::string_view keyring_service = "app.quorvane.desktop";
inline constexpr std::string_view former_keyring_service = "app.tavilex.desktop";

// Reads, writes and deletes one item by service and account. Failures are
// Invalid with the description alone ("Couldn't access platform secure
// storage: …", "Platform secure storage failure: …", "Data is not UTF-8
// encoded"); KeyringSecretStore puts "{读取|写入|删除}钥匙串失败: " before it.
class KeyringBackend {
public:
    virtual ~KeyringBackend() = default;
    // None when no item exists; data that is not UTF-8 is a failure, and so
    // is an item that exists but stays locked (its unlock was refused).
    virtual Result<std::optional<std::string>> read(std::string_view service,
                                                    std::string_view account) = 0;
    // Creates or replaces the item.
    virtual Status write(std::string_view service, std::string_view account,
                         std::string_view value) = 0;
    // A missing item is success.
    virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service of the user's session (the default collection). When no
// Secret Service answers, every operation fails; there is no fallback file.
std::shared_ptr<KeyringBackend> libsecret_backend();

class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(std::shared_ptr<KeyringBackend> backend = libsecret_backend());

    // Writes under the current service only.
    Status set(std::string_view account, std::string_view value) override;
    // Current service first (a failure is returned, the former one is not
    // tried); else the former service, whose item is moved over.
    Result<std::optional<std::string>> get(std::string_view account) override;
    // Current service (a failure returns at once), then the former one.
    Status remove(std::string_view account) override;

private:
    Result<std::optional<std::string>> read_secret(std::string_view service, std::string_view account);
    Status write_secret(std::string_view account, std::string_view value);
    Status delete_secret(std::string_view service, std::string_view account);

    std::shared_ptr<KeyringBackend> backend_;
};

}  // namespace quorvane_core::secrets
