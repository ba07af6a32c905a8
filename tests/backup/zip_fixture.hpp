// Small archives made by the tests: any entry names, modes and methods,
// and header fields patched afterwards to imitate damaged archives.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

#include "backup/zip_reader.hpp"

namespace velmora::backup::fixture {

struct Entry {
    Entry(std::string name_, std::string data_ = {}, std::optional<std::uint32_t> unix_mode_ = {},
          bool deflate_ = true)
        : name(std::move(name_)), data(std::move(data_)), unix_mode(unix_mode_), deflate(deflate_) {}
    std::string name;  // ends with "/" for a folder
    std::string data;
    std::optional<std::uint32_t> unix_mode;
    bool deflate = true;
};

inline void make_zip(const std::filesystem::path& out, const std::vector<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(za, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
            index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (index >= 0) {
                zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                         e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
            }
        }
        if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(za));
        if (e.unix_mode) {
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             *e.unix_mode << 16);
        }
    }
    if (zip_close(za) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(za));
}

// Writes an archive of empty, stored entries straight into one buffer:
// local headers, then the central directory in one go, with ZIP64 end
// records so that more than 65,535 entries fit. Many thousands of entries
// take a moment this way, where adding them one by one through libzip
// takes minutes under the sanitizers.
inline void make_empty_entries_zip(const std::filesystem::path& out, const std::vector<std::string>& names) {
    std::string local;
    std::string central;
    auto append16 = [](std::string& b, std::uint16_t v) { b.append({char(v & 0xff), char(v >> 8)}); };
    auto append32 = [&](std::string& b, std::uint32_t v) {
        append16(b, v & 0xffff);
        append16(b, v >> 16);
    };
    auto append64 = [&](std::string& b, std::uint64_t v) {
        append32(b, v & 0xffffffffu);
        append32(b, v >> 32);
    };
    constexpr std::uint16_t kUtf8Names = 0x0800;
    constexpr std::uint16_t kDate1980 = (0 << 9) | (1 << 5) | 1;
    for (const auto& name : names) {
        const auto offset = static_cast<std::uint32_t>(local.size());
        const auto name_len = static_cast<std::uint16_t>(name.size());
        append32(local, 0x04034b50);
        for (std::uint16_t v : {20, int(kUtf8Names), 0, 0, int(kDate1980)}) append16(local, v);
        for (int i = 0; i < 3; ++i) append32(local, 0);  // CRC, compressed and plain size
        append16(local, name_len);
        append16(local, 0);
        local += name;

        const bool folder = !name.empty() && name.back() == '/';
        append32(central, 0x02014b50);
        for (std::uint16_t v : {(3 << 8) | 45, 20, int(kUtf8Names), 0, 0, int(kDate1980)}) append16(central, v);
        for (int i = 0; i < 3; ++i) append32(central, 0);
        append16(central, name_len);
        for (int i = 0; i < 4; ++i) append16(central, 0);  // extra, comment, disk, internal attributes
        append32(central, folder ? (040755u << 16) | 0x10 : 0100644u << 16);
        append32(central, offset);
        central += name;
    }
    const std::uint64_t count = names.size();
    const std::uint64_t central_at = local.size();
    const std::uint64_t zip64_end_at = central_at + central.size();
    std::string end;
    // The ZIP64 end record: sizes, versions, disks, counts, the directory.
    append32(end, 0x06064b50);
    append64(end, 44);
    append16(end, 45);
    append16(end, 45);
    append32(end, 0);
    append32(end, 0);
    append64(end, count);
    append64(end, count);
    append64(end, central.size());
    append64(end, central_at);
    // Its locator, then the classic end record, whose counts say "see ZIP64".
    append32(end, 0x07064b50);
    append32(end, 0);
    append64(end, zip64_end_at);
    append32(end, 1);
    append32(end, 0x06054b50);
    for (std::uint16_t v : {0, 0, 0xffff, 0xffff}) append16(end, v);
    append32(end, static_cast<std::uint32_t>(central.size()));
    append32(end, static_cast<std::uint32_t>(central_at));
    append16(end, 0);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file << local << central << end;
    if (!file.flush()) throw std::runtime_error("writing " + out.string());
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t get32(const std::string& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
inline std::uint16_t get16(const std::string& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Overwrites the CRC and/or the uncompressed size recorded for the entry
// `name`, in its local header and its central directory record alike.
inline void patch_entry(const std::filesystem::path& archive, const std::string& name,
                        std::optional<std::uint32_t> crc, std::optional<std::uint32_t> size) {
    std::string b = slurp(archive);
    const auto eocd = b.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos) throw std::runtime_error("no end record");
    std::size_t at = get32(b, eocd + 16);
    const std::uint16_t count = get16(b, eocd + 10);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint16_t name_len = get16(b, at + 28);
        const std::size_t next = at + 46 + name_len + get16(b, at + 30) + get16(b, at + 32);
        if (b.compare(at + 46, name_len, name) == 0) {
            const std::size_t local = get32(b, at + 42);
            if (crc) {
                put32(b, at + 16, *crc);
                put32(b, local + 14, *crc);
            }
            if (size) {
                put32(b, at + 24, *size);
                put32(b, local + 22, *size);
            }
            std::ofstream(archive, std::ios::binary | std::ios::trunc) << b;
            return;
        }
        at = next;
    }
    throw std::runtime_error("no entry " + name);
}

// Every entry of an archive as this program's reader sees it.
inline std::vector<ZipEntry> entries_of(const std::filesystem::path& archive) {
    auto reader = ZipReader::open(archive);
    if (!reader) throw std::runtime_error(reader.error().full());
    std::vector<ZipEntry> out;
    for (std::uint64_t i = 0; i < (*reader)->count(); ++i) out.push_back(*(*reader)->entry(i));
    return out;
}

}  // namespace velmora::backup::fixture

#include <map>

#include "support/temp_dir.hpp"

namespace velmora::backup::fixture {

// A notes folder with nested and CJK names, an empty folder, a binary
// note, and what a backup must leave out: hidden and temporary names and
// symbolic links (one to a folder outside).
inline void make_sample_notes(const std::filesystem::path& notes, const std::filesystem::path& outside) {
    using test::write_file;
    write_file(notes / "a.txt", "alpha\n");
    write_file(notes / "Work/2024/list.txt", "1. milk\n2. tea\n");
    write_file(notes / "日記/二〇二四年.txt", "今天很好\n");
    std::filesystem::create_directories(notes / "empty");
    std::string binary;
    std::uint32_t x = 12345;
    for (int i = 0; i < 100000; ++i) binary.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
    write_file(notes / "bin.dat", binary);
    write_file(notes / "Work/.git/config", "[core]\n");
    write_file(notes / "~$notes.txt", "lock");
    write_file(notes / "x.tmp", "tmp");
    write_file(notes / ".hidden", "h");
    write_file(outside / "secret.txt", "secret");
    std::filesystem::create_directory_symlink(outside, notes / "outside");
    std::filesystem::create_symlink(notes / "a.txt", notes / "link.txt");
}

// The entries a backup of the sample holds, in archive order.
inline const std::vector<std::string>& sample_entry_names() {
    static const std::vector<std::string> names = {
        "Work/", "Work/2024/", "Work/2024/list.txt", "a.txt", "bin.dat", "empty/", "日記/", "日記/二〇二四年.txt",
    };
    return names;
}

// Every folder ("<dir>") and file (its bytes) below root, by relative path;
// symbolic links show as "<link>".
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
    std::map<std::string, std::string> tree;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_symlink()) {
            tree[rel] = "<link>";
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            tree[rel] = "<dir>";
        } else {
            tree[rel] = slurp(it->path());
        }
    }
    return tree;
}

}  // namespace velmora::backup::fixture
