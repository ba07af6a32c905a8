// The mirror of the app folder in Drive: the `remote_items` table of
// sync.db and its record `RemoteItem`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// The app folder or one Drive item under it, as last seen.
struct RemoteItem {
    std::string id = {};
    std::string name = {};
    std::optional<std::string> parent_id = std::nullopt;  // first parent; none when Drive lists none
    bool is_folder = false;
    std::string mime = {};
    std::optional<std::string> md5 = std::nullopt;  // Drive's checksum (hex)
    std::optional<std::int64_t> size = std::nullopt;
    std::optional<std::int64_t> version = std::nullopt;
    std::optional<std::string> modified = std::nullopt;  // Drive's own time text, as sent
    bool trashed = false;
    std::optional<std::string> app_uid = std::nullopt;  // "velmUid" app property
    std::optional<std::string> device = std::nullopt;   // "velmDevice" app property

    bool operator==(const RemoteItem&) const = default;
};

// Reads a `remote_items` row selected with its columns in table order (id
// first, device last); booleans are true when
// non-zero, NULL there is an error.
Result<RemoteItem> row_to_remote_item(const Statement& row);
// The same into a default-made item.
Status fill_remote_item(const Statement& row, RemoteItem& item);

Result<std::optional<RemoteItem>> remote_item(Connection& conn, const std::string& id);
// Inserts the item, or replaces every other column of the row with its id.
Status upsert_remote_item(Connection& conn, const RemoteItem& item);
Status delete_remote_item(Connection& conn, const std::string& id);
// Every item, in table-scan order.
Result<std::vector<RemoteItem>> all_remote_items(Connection& conn);
// The number of items.
Result<std::size_t> count_remote_items(Connection& conn);
// Hands every item to `take`, one at a time in table-scan order, without
// holding the table, and without what a plan never reads: `modified`,
// `app_uid` and `device` are left none. `take` may move out of the item it
// is given.
Status for_each_remote_item_for_planning(Connection& conn, const std::function<void(RemoteItem&&)>& take);
Status clear_remote_items(Connection& conn);

// A mirror row read for planning (as `for_each_remote_item_for_planning`
// reads it), with its rowid: the order in which a table scan meets it.
struct NumberedRemoteItem {
    std::int64_t rowid = 0;
    RemoteItem item;
};
// The item with this id and every folder above it that the mirror holds,
// through the primary key.
Result<std::vector<NumberedRemoteItem>> planning_items_up_from(Connection& conn, const std::string& id);
// The items directly inside a Drive folder (trashed ones too), through the
// parent index.
Result<std::vector<NumberedRemoteItem>> planning_items_in(Connection& conn, const std::string& parent_id);

}  // namespace velmora::sync::database
