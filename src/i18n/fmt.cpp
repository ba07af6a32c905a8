/*
 * Replaces placeholders one argument at a time, each pass scanning the result of the pass before.
 */
#include "i18n/fmt.hpp"

namespace velmora::i18n {

std::string fmt(std::string_view tmpl, std::span<const FmtArg> args) {
    std::string text(tmpl);
    for (const auto& [key, value] : args) {
        std::string pattern;
        pattern.reserve(key.size() + 2);
        pattern.append("{").append(key).append("}");
        std::string out;
        out.reserve(text.size());
        // The search runs over text while the result grows in out, so a value that contains its
        // own pattern, such as "{n}" for n, is not replaced again and cannot loop forever.
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos;
             from = at + pattern.size()) {
            out.append(text, from, at - from);
            out.append(value);
        }
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

std::string fmt(std::string_view tmpl, std::initializer_list<FmtArg> args) {
    return fmt(tmpl, std::span<const FmtArg>(args.begin(), args.size()));
}

}  // namespace velmora::i18n
