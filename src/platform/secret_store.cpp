/*
 * Reads, writes and deletes keychain items through libsecret's blocking calls. Each public
 * operation opens its own Service, and find and remove_if both go through search and walk the
 * result in an ItemList, while write stores directly; the calls by service and account are thin
 * layers over these three. Small owner classes release the GLib objects on every return path, and
 * attributes and secrets are copied into standard strings before their source is released.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

namespace velmora::platform::secret_store {
namespace {

// Takes ownership of a GError and turns it into an Error.
Error take_error(GError* err, const char* fallback) {
    // The text is copied before the GError that holds it is freed; the fallback covers a failure
    // that came without a message.
    std::string text = err && err->message ? err->message : fallback;
    if (err) g_error_free(err);
    return Error(std::move(text));
}

// The Secret Service over D-Bus and nothing else: libsecret's file
// backend is never used, so a secret cannot end up in a file of ours.
class Service {
public:
    Service() {
        // Either service_ is set or it stays null and err_ says why, so callers test get() before
        // anything else.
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
        // Ownership moves out of err_ so that the destructor does not free it a second time; a
        // further call would give only the fallback text.
        GError* err = err_;
        err_ = nullptr;
        return take_error(err, "the Secret Service is not available");
    }

private:
    SecretService* service_ = nullptr;
    GError* err_ = nullptr;
};

// Items are generic passwords identified by the attributes "service",
// "account" and "origin"; the schema name is not matched, so entries
// written by other tools with the same attributes are found too.
const SecretSchema* schema() {
    // Static, because callers receive a pointer to it. The entry with a null name ends the
    // attribute list.
    static const SecretSchema s = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"origin", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// A hash table view of attributes; the strings stay owned by the map.
class AttributeTable {
public:
    // Created without free functions, so dropping the table leaves the strings alone. The map must
    // outlive the table and stay unchanged meanwhile.
    explicit AttributeTable(const Attributes& attributes) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        for (const auto& [name, value] : attributes)
            g_hash_table_insert(table_, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    }
    ~AttributeTable() { g_hash_table_unref(table_); }
    AttributeTable(const AttributeTable&) = delete;
    AttributeTable& operator=(const AttributeTable&) = delete;
    GHashTable* get() const { return table_; }

private:
    GHashTable* table_;
};

// The items a search returned, released together.
class ItemList {
public:
    explicit ItemList(GList* items) : items_(items) {}
    // Drops the reference on each item as well as the list itself; a null list, meaning no
    // matches, is fine.
    ~ItemList() { g_list_free_full(items_, g_object_unref); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    GList* get() const { return items_; }

private:
    GList* items_;
};

Attributes attributes_of(SecretItem* item) {
    Attributes out;
    // The call hands over a reference to the table, which is released below once the names and
    // values have been copied.
    GHashTable* table = secret_item_get_attributes(item);
    if (!table) return out;
    GHashTableIter it;
    gpointer name = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &name, &value))
        out.emplace(static_cast<const char*>(name), static_cast<const char*>(value));
    g_hash_table_unref(table);
    return out;
}

std::optional<std::string> secret_of(SecretItem* item) {
    // Null means the secret was not loaded, for instance because the item stayed locked. That
    // gives nullopt, distinct from an empty string, which is a real secret of length 0.
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Built from the reported length, so a zero byte inside the secret does not cut it short. The
    // bytes belong to value, hence the copy before the unref.
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return secret;
}

// On success the caller owns the returned list and wraps it in an ItemList; a null list without an
// error means nothing matched.
Result<GList*> search(SecretService* service, const Attributes& match, SecretSearchFlags flags) {
    AttributeTable table(match);
    GError* err = nullptr;
    GList* items = secret_service_search_sync(service, schema(), table.get(), flags, nullptr, &err);
    if (err) {
        g_list_free_full(items, g_object_unref);
        return take_error(err, "cannot search the keychain");
    }
    return items;
}

}  // namespace

Status connect() {
    Service service;
    if (!service.get()) return service.error();
    return {};
}

Result<std::vector<Item>> find(const Attributes& match) {
    Service ss;
    if (!ss.get()) return ss.error();
    // Without the ALL flag the search would stop at one item, and without LOAD_SECRETS secret_of
    // would find no value to copy.
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    auto found = search(ss.get(), match, flags);
    if (!found) return std::move(found).error();
    ItemList items(*found);
    std::vector<Item> out;
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        out.push_back({attributes_of(item), secret_of(item)});
    }
    return out;
}

Status write(const Attributes& attributes, const std::string& label, const std::string& secret) {
    Service ss;
    if (!ss.get()) return ss.error();
    AttributeTable table(attributes);
    // Stored as bytes with their length, so the secret comes back exactly.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* err = nullptr;
    const gboolean ok = secret_service_store_sync(ss.get(), schema(), table.get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), value, nullptr, &err);
    // Released before the outcome is looked at, so success and failure both drop the reference.
    secret_value_unref(value);
    if (!ok || err) return take_error(err, "cannot write to the keychain");
    return {};
}

Status remove_if(const Attributes& match, const std::function<bool(const Attributes&)>& select) {
    Service ss;
    if (!ss.get()) return ss.error();
    // Secrets are neither unlocked nor loaded here, because select decides on attributes alone.
    auto found = search(ss.get(), match, SECRET_SEARCH_ALL);
    if (!found) return std::move(found).error();
    ItemList items(*found);
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (!select(attributes_of(item))) continue;
        // The first failed deletion ends the loop with its error; items deleted before it stay
        // deleted, and later ones are not tried.
        GError* err = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &err) || err)
            return take_error(err, "cannot delete from the keychain");
    }
    return {};
}

Result<Lookup> read(const std::string& service, const std::string& account) {
    auto items = find({{"service", service}, {"account", account}});
    if (!items) return std::move(items).error();
    Lookup found;
    // The first item that came with a secret wins, even an empty one, and missing then stays
    // false.
    for (const auto& item : *items) {
        if (!item.secret) continue;
        found.secret = *item.secret;
        return found;
    }
    found.missing = true;
    return found;
}

Status write(const std::string& service, const std::string& account, const std::string& label,
             const std::string& secret) {
    // The two-entry map selects the overload that takes Attributes, so no "origin" is stored.
    return write({{"service", service}, {"account", account}}, label, secret);
}

Status remove(const std::string& service, const std::string& account) {
    // A predicate that accepts everything leaves the choice to the match alone, so items that
    // differ only in "origin" all go.
    return remove_if({{"service", service}, {"account", account}}, [](const Attributes&) { return true; });
}

}  // namespace velmora::platform::secret_store
