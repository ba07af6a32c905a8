// The bytes of a font file, mapped read-only into memory. Font files are
// large (a CJK collection is about 20 MB) and the rasteriser touches only
// the tables and glyphs it needs, so mapping costs far less than reading
// the whole file; where the file cannot be mapped it is read instead.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui::fonts {

class FontFile {
public:
    FontFile() = default;
    // The whole file at `path`; nothing when it is no regular file or
    // cannot be read.
    static std::optional<FontFile> open(const std::string& path);

    FontFile(FontFile&& other) noexcept;
    FontFile& operator=(FontFile&& other) noexcept;
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;
    ~FontFile();

    const char* data() const { return map_ ? static_cast<const char*>(map_) : copy_.data(); }
    std::size_t size() const { return map_ ? size_ : copy_.size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }

private:
    void unmap();

    void* map_ = nullptr;  // the mapping, or null when the bytes are in copy_
    std::size_t size_ = 0;
    std::vector<char> copy_;
};

}  // namespace velmora::ui::fonts
