// The entries as a planning pass reads them: each row of `entries` with
// only the columns a plan reads, its texts packed into one block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/packed_texts.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// One entry for planning: what `Entry` holds except `base_size`,
// `remote_modified` and `last_synced_at`. The texts live in one block
// owned by the entry and are read through views of it, valid while the
// entry lives and is not assigned to.
class PlanningEntry {
public:
    // The entry's planning columns, copied.
    static PlanningEntry from(const Entry& entry);
    // Reads a row selected with `kPlanningEntryColumns`; the same rules as
    // `row_to_entry` (a path that does not parse becomes "_invalid_").
    static Result<PlanningEntry> from_row(const Statement& row);

    notes::paths::RelPath local_path;  // where the item is now; external moves rewrite it
    EntryKind kind = EntryKind::File;
    std::optional<std::int64_t> remote_version = std::nullopt;

    std::string_view uid() const { return text(Field::Uid); }
    std::string_view remote_id() const { return text(Field::RemoteId); }
    std::string_view base_parent_id() const { return text(Field::BaseParentId); }
    std::string_view base_name() const { return text(Field::BaseName); }
    std::optional<std::string_view> base_sha256() const { return texts_.find(field(Field::BaseSha256)); }
    std::optional<std::string_view> base_md5() const { return texts_.find(field(Field::BaseMd5)); }
    // True when the stored path text could not be parsed (see
    // `Entry::unparsed_path`): nothing is done to such an entry by path.
    bool unparsed() const { return texts_.find(field(Field::UnparsedPath)).has_value(); }
    // The path text the row is written with: a damaged path as stored.
    std::string_view stored_path() const;

private:
    // The texts in the order they lie in the block.
    enum class Field : std::uint8_t { Uid, RemoteId, BaseParentId, BaseName, BaseSha256, BaseMd5, UnparsedPath, Count };

    struct Texts {
        std::string_view uid, remote_id, base_parent_id, base_name;
        std::optional<std::string_view> base_sha256, base_md5, unparsed_path;
    };
    PlanningEntry(notes::paths::RelPath path, EntryKind kind, std::optional<std::int64_t> remote_version,
                  const Texts& texts);

    static constexpr std::size_t field(Field which) { return static_cast<std::size_t>(which); }
    std::string_view text(Field which) const { return texts_.get(field(which)); }

    PackedTexts<static_cast<std::size_t>(Field::Count)> texts_;
};

// The columns `PlanningEntry::from_row` reads, in its order.
extern const char* const kPlanningEntryColumns;

// Every entry, in table-scan order (as `all_entries` lists them).
Result<std::vector<PlanningEntry>> entries_for_planning(Connection& conn);
// An entry read for planning, with its rowid: the order in which a table
// scan meets it.
struct NumberedEntry {
    std::int64_t rowid = 0;
    PlanningEntry entry;
};
// Entries read as `entries_for_planning` reads them, found through an
// index: those whose path has this key, and the one with this Drive id.
Result<std::vector<NumberedEntry>> planning_entries_at_key(Connection& conn, const std::string& key);
Result<std::vector<NumberedEntry>> planning_entries_by_remote(Connection& conn, const std::string& remote_id);
// The entries given, packed the same way, in the same order.
std::vector<PlanningEntry> planning_entries(const std::vector<Entry>& entries);

// Writes the entry's path (and its key) to the row with its uid; nothing
// else of the row changes. A missing uid is no error.
Status set_entry_path(Connection& conn, const PlanningEntry& entry);

}  // namespace velmora::sync::database
