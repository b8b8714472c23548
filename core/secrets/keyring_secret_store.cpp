// The sequence over the keyring: current service first, items of the former
// service moved over on read, deletes under both.

#include <string>

#include "secrets/keyring.hpp"

namespace quorvane_core::secrets {

namespace {

// "{word}钥匙串失败: {description}"; the description never holds a value.
Error failed(std::string_view word, const Error& e) {
    return Error::invalid(std::string(word) + "钥匙串失败: " + e.message);
}

// Empty attributes would match every item of the other attribute. A NUL
// would cut the attribute short and name another account.
std::optional<Error> check_attributes(std::string_view service, std::string_view account) {
    if (service.empty()) return Error::invalid("Attribute service is invalid: cannot be empty");
    if (account.empty()) return Error::invalid("Attribute user is invalid: cannot be empty");
    if (service.find('\0') != std::string_view::npos)
        return Error::invalid("Attribute service is invalid: cannot contain NUL");
    if (account.find('\0') != std::string_view::npos)
        return Error::invalid("Attribute user is invalid: cannot contain NUL");
    return std::nullopt;
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::shared_ptr<KeyringBackend> backend) : backend_(std::move(backend)) {}

Result<std::optional<std::string>> KeyringSecretStore::read_secret(std::string_view service, std::string_view account) {
    if (auto bad = check_attributes(service, account)) return fail(failed("读取", *bad));
    auto r = backend_->read(service, account);
    if (!r) return fail(failed("读取", r.error()));
    return r;
}

Status KeyringSecretStore::write_secret(std::string_view account, std::string_view value) {
    if (auto bad = check_attributes(keyring_service, account)) return fail(failed("写入", *bad));
    auto r = backend_->write(keyring_service, account, value);
    if (!r) return fail(failed("写入", r.error()));
    return {};
}

Status KeyringSecretStore::delete_secret(std::string_view service, std::string_view account) {
    if (auto bad = check_attributes(service, account)) return fail(failed("删除", *bad));
    auto r = backend_->remove(service, account);
    if (!r) return fail(failed("删除", r.error()));
    return {};
}

Status KeyringSecretStore::set(std::string_view account, std::string_view value) {
    return write_secret(account, value);
}

Result<std::optional<std::string>> KeyringSecretStore::get(std::string_view account) {
    auto current = read_secret(keyring_service, account);
    // A failure here must not fall through to the former service: its older
    // value would silently stand in for the current one.
    if (!current || *current) return current;
    auto former = read_secret(former_keyring_service, account);
    if (!former || !*former) return former;
    // Move it over; the former item goes only once the copy is safe, and a
    // failed move is tried again on the next read.
    if (write_secret(account, **former)) (void)delete_secret(former_keyring_service, account);
    return former;
}

Status KeyringSecretStore::remove(std::string_view account) {
    if (auto st = delete_secret(keyring_service, account); !st) return st;
    return delete_secret(former_keyring_service, account);
}

}  // namespace quorvane_core::secrets
