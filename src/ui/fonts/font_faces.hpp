// Reading the faces of a font file and scoring them for Traditional
// Chinese: the naming-table reader and the rules that pick the face of a
// font collection that the interface uses for CJK text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ui::fonts {

// The best face of one font file.
struct FaceChoice {
    std::uint32_t index = 0;  // position in a collection, 0 for a single font
    std::int32_t score = 0;   // tc_score of the face's names
    std::string name;         // the face's first name; empty without names
};

// The number of faces in a font file: the count of a "ttcf" collection
// (0 when its offset table does not fit), 1 for a readable single font,
// 0 for anything else.
std::uint32_t face_count(std::string_view bytes);

// The names of face `index`: every distinct family name (IDs 1 and 16),
// then every distinct subfamily name (IDs 2 and 17), in table order.
// Empty when the face or its naming table cannot be read.
std::vector<std::string> face_names(std::string_view bytes, std::uint32_t index);

// Whether one of the tokens equals `token` exactly.
bool has_token(const std::vector<std::string>& tokens, std::string_view token);

// The score of a list of names: 3 traditional, 2 Hong Kong, -1 another
// CJK variant, 0 unknown; folded in list order (see the .cpp).
std::int32_t tc_score(const std::vector<std::string>& names);

// Whether the names describe a bold or semibold face.
bool is_bold(const std::vector<std::string>& names);

// The face with the highest score (lowest index between equals).
std::optional<FaceChoice> best_face(std::string_view bytes);
// The same among the bold faces only.
std::optional<FaceChoice> best_bold_face(std::string_view bytes);

}  // namespace velmora::ui::fonts
