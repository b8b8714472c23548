// The Secret Service of the user's session, through libsecret. Each call runs
// its own main context, so any thread may call. There is no fallback: without
// a Secret Service every operation fails.

#include <libsecret/secret.h>

#include <string>

#include "secrets/keyring.hpp"
#include "text/text.hpp"

namespace quorvane_core::secrets {

namespace {

// The name is stored with each item (xdg:schema) and matched on lookup, so it
// must never change.
const SecretSchema schema = {
    "app.quorvane.desktop.Secret",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

struct Attributes {
    std::string service;
    std::string account;
    GHashTable* table;
    Attributes(std::string_view s, std::string_view a) : service(s), account(a) {
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"), service.data());
        g_hash_table_insert(table, const_cast<char*>("account"), account.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// The bus or the service could not be reached (no session bus, nobody owns
// the name, no answer) or the collection is locked.
bool unreachable(const GError* e) {
    if (e->domain == G_IO_ERROR) return true;
    if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
    if (e->domain != G_DBUS_ERROR) return false;
    switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// Takes ownership of e.
Error describe(GError* e) {
    std::string message = e->message ? e->message : "";
    std::string text = unreachable(e) ? "Couldn't access platform secure storage: " + message
                                      : "Platform secure storage failure: " + message;
    g_error_free(e);
    return Error::invalid(std::move(text));
}

// A lookup in a locked collection whose unlock prompt was dismissed (or
// could not be shown) answers no value and no error, as for no item; a
// search that neither unlocks nor loads values tells the two apart.
Result<std::optional<std::string>> absent_or_locked(const Attributes& attrs) {
    GError* e = nullptr;
    GList* items = secret_password_searchv_sync(&schema, attrs.table, SECRET_SEARCH_ALL, nullptr, &e);
    bool there = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (e) return fail(describe(e));
    if (there) return fail(Error::invalid("Couldn't access platform secure storage: Collection is locked"));
    return std::optional<std::string>{};
}

class LibsecretBackend final : public KeyringBackend {
public:
    Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        Attributes attrs(service, account);
        GError* e = nullptr;
        // The binary lookup: the text lookup answers NULL for data it does
        // not take as text, which would look like "no item".
        SecretValue* v = secret_password_lookupv_binary_sync(&schema, attrs.table, nullptr, &e);
        if (e) {
            if (v) secret_value_unref(v);
            return fail(describe(e));
        }
        if (!v) return absent_or_locked(attrs);
        gsize n = 0;
        const gchar* data = secret_value_get(v, &n);
        std::string value(data ? data : "", data ? n : 0);
        secret_value_unref(v);
        if (!text::is_valid_utf8(value)) return fail(Error::invalid("Data is not UTF-8 encoded"));
        return std::optional<std::string>(std::move(value));
    }

    Status write(std::string_view service, std::string_view account, std::string_view value) override {
        Attributes attrs(service, account);
        std::string label = "Quorvane " + attrs.account;
        // Binary form: the value keeps every byte, NUL included.
        SecretValue* v = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        GError* e = nullptr;
        gboolean ok = secret_password_storev_binary_sync(&schema, attrs.table, SECRET_COLLECTION_DEFAULT,
                                                         label.c_str(), v, nullptr, &e);
        secret_value_unref(v);
        if (e) return fail(describe(e));
        if (!ok) return fail(Error::invalid("Platform secure storage failure: the item was not stored"));
        return {};
    }

    Status remove(std::string_view service, std::string_view account) override {
        Attributes attrs(service, account);
        GError* e = nullptr;
        // FALSE without an error: nothing matched, which is success.
        secret_password_clearv_sync(&schema, attrs.table, nullptr, &e);
        if (e) return fail(describe(e));
        return {};
    }
};

}  // namespace

std::shared_ptr<KeyringBackend> libsecret_backend() { return std::make_shared<LibsecretBackend>(); }

}  // namespace quorvane_core::secrets
