// A fixed number of texts, each possibly absent, held in one block: one
// allocation where separate strings would take one each (and a string's
// own room besides). For records kept by the hundred thousand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora::sync::database {

template <std::size_t N>
class PackedTexts {
    static_assert(N > 0 && N <= 8, "presence is kept in one byte");

public:
    PackedTexts() = default;
    // Copies the texts; an absent one reads back as absent.
    explicit PackedTexts(const std::array<std::optional<std::string_view>, N>& texts) {
        std::size_t size = 0;
        for (const auto& text : texts) size += text ? text->size() : 0;
        block_ = std::make_unique_for_overwrite<char[]>(size);
        std::size_t end = 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (texts[i]) {
                if (!texts[i]->empty()) std::memcpy(block_.get() + end, texts[i]->data(), texts[i]->size());
                end += texts[i]->size();
                present_ |= static_cast<std::uint8_t>(1u << i);
            }
            ends_[i] = static_cast<std::uint32_t>(end);
        }
    }

    PackedTexts(const PackedTexts& other)
        : block_(std::make_unique_for_overwrite<char[]>(other.ends_.back())),
          ends_(other.ends_),
          present_(other.present_) {
        if (ends_.back() > 0) std::memcpy(block_.get(), other.block_.get(), ends_.back());
    }
    PackedTexts& operator=(const PackedTexts& other) {
        if (this != &other) *this = PackedTexts(other);
        return *this;
    }
    PackedTexts(PackedTexts&&) noexcept = default;
    PackedTexts& operator=(PackedTexts&&) noexcept = default;
    ~PackedTexts() = default;

    // Text `i`; empty when absent. Valid while this lives unassigned.
    std::string_view get(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(block_.get() + begin, ends_[i] - begin);
    }
    // Text `i`, or none when absent.
    std::optional<std::string_view> find(std::size_t i) const {
        if ((present_ & (1u << i)) == 0) return std::nullopt;
        return get(i);
    }

private:
    std::unique_ptr<char[]> block_;
    // Where each text ends in the block; each begins where the one before ends.
    std::array<std::uint32_t, N> ends_{};
    std::uint8_t present_ = 0;
};

}  // namespace velmora::sync::database
