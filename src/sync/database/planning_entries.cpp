/*
 * Builds compact entries from table rows or from full entries, and writes a changed path back to
 * its row. Both sources first gather views of the texts, which the private constructor copies into
 * the entry's own block. Lookups by key or remote id reuse the same row reader and add the rowid.
 * A path that does not parse travels beside a placeholder, so its stored text is never lost.
 */
#include "sync/database/planning_entries.hpp"

namespace velmora::sync::database {

using notes::paths::RelPath;

// from_row reads these by position, 0 to 8, so the order here and the indexes there must change
// together.
const char* const kPlanningEntryColumns =
    "uid, kind, local_path, remote_id, base_parent_id, base_name, base_sha256, base_md5, remote_version";

namespace {

// Stands in for a stored path that does not parse (as in `row_to_entry`).
const char* const kInvalidPath = "_invalid_";

// The view points into the caller's string, which must stay alive until the texts have been
// packed.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

}  // namespace

// The list given to texts_ must follow the order of Field, since the accessors find a text by that
// number alone.
PlanningEntry::PlanningEntry(RelPath path, EntryKind kind, std::optional<std::int64_t> remote_version,
                             const Texts& texts)
    : local_path(std::move(path)),
      kind(kind),
      remote_version(remote_version),
      texts_({texts.uid, texts.remote_id, texts.base_parent_id, texts.base_name, texts.base_sha256, texts.base_md5,
              texts.unparsed_path}) {}

PlanningEntry PlanningEntry::from(const Entry& entry) {
    return PlanningEntry(entry.local_path, entry.kind, entry.remote_version,
                         Texts{entry.uid, entry.remote_id, entry.base_parent_id, entry.base_name,
                               view_of(entry.base_sha256), view_of(entry.base_md5), view_of(entry.unparsed_path)});
}

// The text views are borrowed from the statement's current row and last only until it moves on, so
// the entry is built, and the texts copied, before returning.
Result<PlanningEntry> PlanningEntry::from_row(const Statement& row) {
    RowReader r(row);
    Texts texts;
    texts.uid = r.text_view(0);
    // Any kind text other than "folder" is read as a file.
    const EntryKind kind = r.text_view(1) == "folder" ? EntryKind::Folder : EntryKind::File;
    const std::string_view stored_path = r.text_view(2);
    std::optional<RelPath> parsed = RelPath::from_stored(stored_path);
    // The placeholder keeps local_path valid, while the presence of unparsed_path is what marks
    // the entry as damaged.
    if (!parsed) {
        parsed = RelPath::parse(kInvalidPath);
        texts.unparsed_path = stored_path;
    }
    texts.remote_id = r.text_view(3);
    texts.base_parent_id = r.text_view(4);
    texts.base_name = r.text_view(5);
    texts.base_sha256 = r.opt_text_view(6);
    texts.base_md5 = r.opt_text_view(7);
    const std::optional<std::int64_t> remote_version = r.opt_integer(8);
    if (r.error()) return *r.error();
    return PlanningEntry(std::move(*parsed), kind, remote_version, texts);
}

std::string_view PlanningEntry::stored_path() const {
    return unparsed() ? text(Field::UnparsedPath) : std::string_view(local_path.str());
}

Result<std::vector<PlanningEntry>> entries_for_planning(Connection& conn) {
    return read_table<PlanningEntry>(conn, "entries", kPlanningEntryColumns, &PlanningEntry::from_row);
}

namespace {

// A row selected with `kPlanningEntryColumns` followed by the rowid.
Result<NumberedEntry> row_to_numbered_entry(const Statement& row) {
    auto entry = PlanningEntry::from_row(row);
    if (!entry) return std::move(entry).error();
    // The nine planning columns take indexes 0 to 8, which puts the appended rowid at 9.
    auto rowid = row.integer(9);
    if (!rowid) return std::move(rowid).error();
    return NumberedEntry{*rowid, std::move(*entry)};
}

Result<std::vector<NumberedEntry>> numbered_entries_where(Connection& conn, const char* condition,
                                                          const std::string& value) {
    // The condition becomes part of the SQL text, so it must be a fixed string; the value to look
    // for is bound as ?1.
    const std::string sql = std::string("SELECT ") + kPlanningEntryColumns + ", rowid FROM entries WHERE " + condition;
    return query_all<NumberedEntry>(conn, sql, row_to_numbered_entry, value);
}

}  // namespace

Result<std::vector<NumberedEntry>> planning_entries_at_key(Connection& conn, const std::string& key) {
    return numbered_entries_where(conn, "path_key = ?1", key);
}

Result<std::vector<NumberedEntry>> planning_entries_by_remote(Connection& conn, const std::string& remote_id) {
    return numbered_entries_where(conn, "remote_id = ?1", remote_id);
}

std::vector<PlanningEntry> planning_entries(const std::vector<Entry>& entries) {
    std::vector<PlanningEntry> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) out.push_back(PlanningEntry::from(e));
    return out;
}

Status set_entry_path(Connection& conn, const PlanningEntry& entry) {
    // An unparsed entry gets no key. One made from the placeholder would be the same for all such
    // entries, and a lookup by key would find them together.
    std::optional<std::string> key;
    if (!entry.unparsed()) key = entry.local_path.key();
    return execute(conn, "UPDATE entries SET local_path = ?1, path_key = ?2 WHERE uid = ?3", entry.stored_path(), key,
                   entry.uid());
}

}  // namespace velmora::sync::database
