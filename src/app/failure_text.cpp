/*
 * Turns an error into the sentence the user reads by matching it against the failure kinds that
 * have a translated text. known_text picks the text, names_the_name decides whether the
 * placeholder gets the refused name or the item, and an error of no known kind is shown as its own
 * full chain.
 */
#include "app/failure_text.hpp"

#include <optional>

#include "backup/inspect.hpp"
#include "backup/zip_reader.hpp"
#include "i18n/fmt.hpp"
#include "legacy/scan.hpp"
#include "notes/manager.hpp"
#include "platform/picker.hpp"

namespace velmora::app {

using i18n::Text;

namespace {

std::optional<Text> known_text(const Error& e) {
    using notes::manager::Refusal;
    using platform::PickerFailure;
    if (e.is(Refusal::Missing)) return Text::ItemNoLongerExists;
    if (e.is(Refusal::IntoItself)) return Text::FolderIntoItself;
    if (e.is(Refusal::AlreadyThere)) return Text::AlreadyInThatFolder;
    if (e.is(Refusal::NameTaken)) return Text::NameTaken;
    if (e.is(Refusal::InvalidName)) return Text::InvalidName;
    if (e.is(Refusal::HiddenName)) return Text::HiddenOrTemporaryName;
    if (e.is(PickerFailure::NotInstalled)) return Text::NoFileChooser;
    if (e.is(PickerFailure::Failed)) return Text::FileChooserFailed;
    if (e.is(legacy::ScanFailure::NoLegacyData)) return Text::NoLegacyData;
    if (e.is(backup::ZipReader::Failure::NotZip)) return Text::NotABackup;
    if (e.is(backup::InspectFailure::TooLarge)) return Text::BackupTooLarge;
    return std::nullopt;
}

bool names_the_name(Text text) {
    return text == Text::NameTaken || text == Text::InvalidName || text == Text::HiddenOrTemporaryName;
}

}  // namespace

std::string failure_text(const i18n::Table& t, const Error& error, std::string_view item, std::string_view name) {
    const auto known = known_text(error);
    if (!known) return error.full();
    // With item "a/x.txt" and name "y.txt", NameTaken fills "p" with "y.txt" but
    // ItemNoLongerExists fills it with "a/x.txt"; an empty name falls back to the item.
    const std::string_view subject = names_the_name(*known) && !name.empty() ? name : item;
    return i18n::fmt(t[*known], {{"p", std::string(subject)}});
}

}  // namespace velmora::app
