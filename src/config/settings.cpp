/*
 * Turns the settings file into a Settings value that can be used whatever state the file is in,
 * and writes one back. load_settings takes the bytes through reading, a UTF-8 check and
 * parse_settings; the first step that fails gives defaults plus a reason. Bytes that were read but
 * make no valid settings are copied aside at once, before a later save can replace the file. The
 * smaller methods tidy single values and keep no state outside their struct.
 */
#include "config/settings.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "notes/storage.hpp"
#include "utils/log.hpp"
#include "utils/unicode.hpp"
#include "utils/utf8.hpp"

namespace velmora::config {
namespace {

enum class ReadOutcome { Ok, Missing, Failed };

// The whole file's bytes. A file that is not there at all is Missing; one
// that is there but cannot be read (a folder, no permission) is Failed.
ReadOutcome read_bytes(const std::filesystem::path& file, std::string& out, std::string& why) {
    std::error_code ec;
    auto st = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(st)) {
        // A path that does not exist may be reported through ec or only through the status, so
        // both forms lead to Missing. Other errors, such as a parent folder without permission,
        // are Failed, because the file may well be there.
        if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            return ReadOutcome::Missing;
        why = ec.message();
        return ReadOutcome::Failed;
    }
    // Opening a folder as a stream can succeed and fail only at the first read, so it is caught
    // here with a clear reason.
    if (std::filesystem::is_directory(st)) {
        why = "is a folder";
        return ReadOutcome::Failed;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        why = "cannot be opened";
        return ReadOutcome::Failed;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        why = "cannot be read";
        return ReadOutcome::Failed;
    }
    return ReadOutcome::Ok;
}

// Keeps the unusable file's bytes beside it, so that the next save does
// not destroy the user's only copy. The copy may hold the client secret,
// so it is private like the settings file. Returns where the copy went.
std::optional<std::filesystem::path> keep_bad_copy(const std::filesystem::path& file, const std::string& bytes) {
    auto st = notes::storage::atomic_write(bad_copy_path(file), bytes, 0600);
    if (st) return bad_copy_path(file);
    log::get("velmora::config")->debug("could not keep {}: {}", bad_copy_path(file).string(), st.error().full());
    return std::nullopt;
}

// The file's own value wins over the environment. White space alone counts as unset, so "  " falls
// through to the variable, and a variable that is not valid UTF-8 is treated as absent.
std::optional<std::string> effective(const std::string& own, const char* env_name) {
    std::string_view trimmed = utils::trim_unicode_space(own);
    if (!trimmed.empty()) return std::string(trimmed);
    const char* env = std::getenv(env_name);
    if (!env || !utils::is_valid_utf8(env)) return std::nullopt;
    trimmed = utils::trim_unicode_space(env);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::filesystem::path bad_copy_path(const std::filesystem::path& file) {
    std::filesystem::path bad = file;
    // replace_extension removes only the last extension and adds the dot itself, so ".toml" gives
    // way to ".toml.bad".
    bad.replace_extension("toml.bad");
    return bad;
}

Settings Settings::load(const std::filesystem::path& file) { return load_settings(file).settings; }

LoadedSettings load_settings(const std::filesystem::path& file) {
    auto logger = log::get("velmora::config");
    std::string bytes, why;
    switch (read_bytes(file, bytes, why)) {
        case ReadOutcome::Missing:
            return {};
        case ReadOutcome::Failed:
            logger->warn("config unreadable, using defaults: {}: {}", file.string(), why);
            // There is no copy to keep here, since the bytes were never fully read.
            return {Settings{}, why, std::nullopt};
        case ReadOutcome::Ok:
            break;
    }
    if (!utils::is_valid_utf8(bytes)) {
        logger->warn("config parse error, using defaults: the file is not valid UTF-8");
        return {Settings{}, "the file is not valid UTF-8", keep_bad_copy(file, bytes)};
    }
    auto parsed = parse_settings(bytes);
    if (!parsed) {
        logger->warn("config parse error, using defaults: {}", parsed.error().full());
        return {Settings{}, parsed.error().full(), keep_bad_copy(file, bytes)};
    }
    return {std::move(parsed).value(), std::nullopt, std::nullopt};
}

Status Settings::save(const std::filesystem::path& file) const {
    auto text = serialise_settings(*this);
    // The text is built in full before the file is touched, so a value that cannot be written
    // leaves the old file as it was.
    if (!text) return std::move(text).error();
    return notes::storage::atomic_write(file, *text, 0600);
}

void Settings::push_search_history(std::string_view keyword) {
    if (keyword.empty()) return;
    // Removing the old entry first keeps the list free of repeats: pushing "b" onto a, b, c gives
    // b, a, c. Only a new keyword makes the list longer, and then the oldest entry at the end is
    // cut.
    std::erase(search_history, keyword);
    search_history.insert(search_history.begin(), std::string(keyword));
    if (search_history.size() > kSearchHistoryMax) search_history.resize(kSearchHistoryMax);
}

std::string SyncSettings::device_label() const {
    std::string_view trimmed = utils::trim_unicode_space(device_name);
    return trimmed.empty() ? std::string("Linux") : std::string(trimmed);
}

std::optional<std::string> GoogleSettings::effective_client_id() const {
    return effective(client_id, "VELM_GOOGLE_CLIENT_ID");
}

std::optional<std::string> GoogleSettings::effective_client_secret() const {
    return effective(client_secret, "VELM_GOOGLE_CLIENT_SECRET");
}

}  // namespace velmora::config
