#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

namespace velmora::platform::secret_store {
namespace {

// Items are generic passwords identified by the attributes "service" and
// "account"; the schema name is not matched, so entries written by other
// tools with the same attributes are found too.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of a GError and turns it into an Error.
Error take_error(GError* err, const char* fallback) {
    std::string text = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    return Error(std::move(text));
}

// The Secret Service over D-Bus and nothing else: libsecret's file
// backend is never used, so a secret cannot end up in a file of ours.
class Service {
public:
    Service() {
        service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err_);
    }
    ~Service() {
        if (service_) g_object_unref(service_);
        if (err_) g_error_free(err_);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    SecretService* get() const { return service_; }
    Error error() {
        GError* err = err_;
        err_ = nullptr;
        return take_error(err, "the Secret Service is not available");
    }

private:
    SecretService* service_ = nullptr;
    GError* err_ = nullptr;
};

class Attributes {
public:
    Attributes(const std::string& service, const std::string& account)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(table_, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

}  // namespace

Status connect() {
    Service service;
    if (!service.get()) return service.error();
    return {};
}

Result<Lookup> read(const std::string& service, const std::string& account) {
    Service ss;
    if (!ss.get()) return ss.error();
    Attributes attrs(service, account);
    GError* err = nullptr;
    SecretValue* value = secret_service_lookup_sync(ss.get(), schema(), attrs.get(), nullptr, &err);
    if (err) {
        if (value) secret_value_unref(value);
        return take_error(err, "cannot read from the keychain");
    }
    Lookup found;
    if (!value) {
        found.missing = true;
        return found;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    found.secret.assign(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return found;
}

Status write(const std::string& service, const std::string& account, const std::string& label,
             const std::string& secret) {
    Service ss;
    if (!ss.get()) return ss.error();
    Attributes attrs(service, account);
    // Stored as bytes with their length, so the secret comes back exactly.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* err = nullptr;
    const gboolean ok = secret_service_store_sync(ss.get(), schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, nullptr, &err);
    secret_value_unref(value);
    if (!ok || err) return take_error(err, "cannot write to the keychain");
    return {};
}

Status remove(const std::string& service, const std::string& account) {
    Service ss;
    if (!ss.get()) return ss.error();
    Attributes attrs(service, account);
    GError* err = nullptr;
    secret_service_clear_sync(ss.get(), schema(), attrs.get(), nullptr, &err);
    // FALSE without an error means that nothing matched: already gone.
    if (err) return take_error(err, "cannot delete from the keychain");
    return {};
}

}  // namespace velmora::platform::secret_store
