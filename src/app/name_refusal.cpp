/*
 * Checks a typed name against the rules in turn and returns the translated message for the first
 * one broken, or nothing.
 */
#include "app/name_refusal.hpp"

#include "i18n/fmt.hpp"
#include "notes/names.hpp"
#include "notes/paths.hpp"
#include "notes/tree.hpp"

namespace velmora::app {

using i18n::Text;

std::optional<std::string> name_refusal(const i18n::Table& t, const std::filesystem::path& folder,
                                        std::string_view name, std::optional<std::string_view> renaming_from) {
    const std::string shown(name);
    if (!notes::paths::is_valid_name(name)) return i18n::fmt(t[Text::InvalidName], {{"p", shown}});
    if (notes::paths::is_ignored_name(name)) return i18n::fmt(t[Text::HiddenOrTemporaryName], {{"p", shown}});
    // Renaming "Note.txt" to "note.txt" gives equal keys, so the existence check, which would find
    // the item itself, is skipped; without renaming_from it runs.
    const bool same_item = renaming_from && notes::paths::lower_key(*renaming_from) == notes::paths::lower_key(name);
    if (!same_item && notes::manager::name_exists(folder, name)) return i18n::fmt(t[Text::NameTaken], {{"p", shown}});
    return std::nullopt;
}

}  // namespace velmora::app
