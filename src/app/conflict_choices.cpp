/*
 * Reads the two versions behind a conflict copy, decides whether they can be merged, and divides
 * the work by size. Selecting a copy measures its files first and then either reads them on the
 * spot or leaves a wish in ConflictsWindow; starting a merge does the same with the texts that the
 * selection brought in. VelmApp::compare_selected_copy turns those wishes into background jobs, so
 * a merge can start only after the texts have arrived. The remaining functions derive the notices,
 * the buttons and the explanation from values passed in and touch no window.
 */
#include "app/conflict_choices.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "app/conflict_diff.hpp"
#include "notes/storage.hpp"
#include "sync/conflict/merge.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {

std::uint64_t size_on_disk(const notes::paths::RelPath& path, const std::filesystem::path& notes_dir) {
    struct stat st;
    // A failed stat counts as 0, so a vanished file neither stops the selection nor pushes it to a
    // background job.
    if (::stat(path.to_fs(notes_dir).c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::string bytes_or_empty(const notes::paths::RelPath& path, const std::filesystem::path& notes_dir) {
    auto bytes = notes::storage::read_bytes(path.to_fs(notes_dir));
    return bytes.ok() ? std::move(*bytes) : std::string();
}

// Text a merge can work on: UTF-8 (after an optional byte-order mark)
// without NUL bytes, as sync::conflict::is_mergeable_text tells, from the
// bytes and their decoding made once.
bool mergeable(std::string_view bytes, const notes::storage::DecodedText& decoded) {
    // NUL is valid UTF-8, so a clean decoding alone would let such bytes through; they are looked
    // for separately.
    return !decoded.lossy && bytes.find('\0') == std::string_view::npos;
}

// The first reason that applies wins. A missing original is tested first because it is read as
// empty bytes, which tell nothing about the real cause; when neither side is text, the note is the
// one reported.
std::optional<NoMerge> why_no_merge(bool has_original, bool mine_text, bool other_text) {
    if (!has_original) return NoMerge::NoOriginal;
    if (!mine_text) return NoMerge::NoteNotText;
    if (!other_text) return NoMerge::CopyNotText;
    return std::nullopt;
}

}  // namespace

std::uint64_t copy_bytes_on_disk(const sync::conflict::ConflictCopy& copy, const std::filesystem::path& notes_dir) {
    return (copy.original ? size_on_disk(*copy.original, notes_dir) : 0) + size_on_disk(copy.path, notes_dir);
}

CopyTexts read_copy_texts(const sync::conflict::ConflictCopy& copy, const std::filesystem::path& notes_dir) {
    const std::string mine = copy.original ? bytes_or_empty(*copy.original, notes_dir) : std::string();
    const std::string other = bytes_or_empty(copy.path, notes_dir);
    notes::storage::DecodedText mine_text = notes::storage::decode_text(mine);
    notes::storage::DecodedText other_text = notes::storage::decode_text(other);
    CopyTexts out;
    out.no_merge = why_no_merge(copy.original.has_value(), mergeable(mine, mine_text), mergeable(other, other_text));
    out.mine = std::move(mine_text.text);
    out.other = std::move(other_text.text);
    return out;
}

void select_copy(ConflictsWindow& window, std::size_t index, const std::filesystem::path& notes_dir) {
    if (index >= window.copies.size()) return;
    window.select(index);
    const sync::conflict::ConflictCopy& copy = window.copies[index];
    // Judged by the sizes on disk, before anything is read; a total equal to the limit already
    // goes to the background.
    if (copy_bytes_on_disk(copy, notes_dir) >= kBackgroundCompareBytes) {
        window.texts_wanted = true;
        return;
    }
    // Uses the selection number as select() left it, so the texts belong to the copy just chosen.
    window.take_texts(window.selection, read_copy_texts(copy, notes_dir));
}

void start_merge(ConflictsWindow& window, config::Language lang) {
    // The texts may still be on their way from a job, or lent to one that builds a merge.
    if (!window.texts || window.no_merge) return;
    const auto& t = i18n::texts(lang);
    const auto& [mine, other] = *window.texts;
    if (mine.size() + other.size() >= kBackgroundCompareBytes) {
        // Built on a background job (VelmApp::compare_selected_copy).
        window.merge_text.reset();
        // The labels are looked up now because the job is given the finished words, not the
        // language.
        window.merge_wanted.emplace(t[Text::ThisDevice], t[Text::OtherVersion]);
        // compare_selected_copy starts a job only while this is false, so clearing it lets the new
        // wish be picked up.
        window.preparing_merge = false;
        return;
    }
    window.merge_text = sync::conflict::merge_template(mine, other, t[Text::ThisDevice], t[Text::OtherVersion]);
}

std::vector<sync::database::ConflictRecord> notices(const std::vector<sync::database::ConflictRecord>& rows) {
    std::vector<sync::database::ConflictRecord> out;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(out), [](const auto& r) { return !r.copy_path; });
    return out;
}

std::vector<ActionButton> action_buttons(bool can_merge) {
    std::vector<ActionButton> out{ActionButton::KeepLocal, ActionButton::KeepOther, ActionButton::KeepBoth};
    if (can_merge) out.push_back(ActionButton::Merge);
    return out;
}

// An empty optional equals no enumerator, so both "can be merged" and NoOriginal fall through to
// none.
std::optional<Text> no_merge_reason(std::optional<NoMerge> why) {
    if (why == NoMerge::NoteNotText) return Text::MergeNeedsTextHere;
    if (why == NoMerge::CopyNotText) return Text::MergeNeedsTextOther;
    return std::nullopt;
}

}  // namespace velmora::app
