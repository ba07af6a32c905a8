/*
 * Turns a path or web address into one xdg-open run through run_and_wait, which adds the target to
 * any error as context.
 */
#include "platform/opener.hpp"

#include <string>

#include "platform/process.hpp"

namespace velmora::platform {

Status open_path(const std::filesystem::path& path) {
    if (path.empty()) return Error("opening an empty path: nothing to open");
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return Error::from_errno("opening " + path.string(), ec.value());
    return run_and_wait({"xdg-open", abs.string()}).context("opening " + abs.string());
}

Status open_url(std::string_view url) {
    if (!(url.starts_with("https://") || url.starts_with("http://")))
        return Error("not a web address: " + std::string(url));
    return run_and_wait({"xdg-open", std::string(url)}).context("opening " + std::string(url));
}

}  // namespace velmora::platform
