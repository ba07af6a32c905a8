/*
 * Pins down how the legacy settings text is read: parse_legacy_config goes through the elements in
 * file order and fills in history, language and font size, and attr_value takes one attribute out
 * of an element's text. Repeated history elements add up, while for language and font size the
 * last one decides. A value that cannot be used leaves its field empty and does not spoil the
 * others.
 */
#include "legacy/legacy_config.hpp"

#include <gtest/gtest.h>

namespace velmora::legacy {
namespace {

// Puts the value in as it stands, without escaping, so a test that needs a quote or an ampersand
// must write the entity itself.
std::string element(const std::string& key, const std::string& value) {
    return "<add key=\"" + key + "\" value=\"" + value + "\" />\n";
}

TEST(LegacyConfig, SearchHistoryMergesPiecesInFileOrder) {
    // The empty piece and the second "a" are dropped; a repeated entry keeps its first position.
    EXPECT_EQ(parse_legacy_config(element("SEARCH", "a|b||a")).search_history,
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parse_legacy_config(element("SEARCH", "x") + element("SEARCH", "y|x")).search_history,
              (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(parse_legacy_config(element("SEARCH", " a|a")).search_history,
              (std::vector<std::string>{" a", "a"}));  // no trimming
    EXPECT_TRUE(parse_legacy_config(element("search", "a")).search_history.empty());  // keys are exact
}

TEST(LegacyConfig, Language) {
    EXPECT_EQ(parse_legacy_config(element("LANGUAGE", "  EN ")).language, config::Language::En);
    // Only "EN" in capitals, with spaces around it allowed, means English. Any other value gives
    // Zh, and only a missing element leaves the language unset.
    EXPECT_EQ(parse_legacy_config(element("LANGUAGE", "en")).language, config::Language::Zh);
    EXPECT_EQ(parse_legacy_config(element("LANGUAGE", "EN") + element("LANGUAGE", "TW")).language,
              config::Language::Zh);
    EXPECT_FALSE(parse_legacy_config(element("SEARCH", "x")).language.has_value());
}

TEST(LegacyConfig, FontSize) {
    struct Case {
        std::string text;
        std::optional<float> size;
    };
    // The last element decides even when it is unusable: "14" followed by "x" gives no size, not
    // 14. 1e60 is a valid number but beyond the range of a float, and "12pt" fails because the
    // whole text must be a number.
    const Case cases[] = {
        {element("FONT_SIZE", "14.5"), 14.5f},
        {element("FONT_SIZE", " 12 "), 12.0f},
        {element("FONT_SIZE", "0"), std::nullopt},
        {element("FONT_SIZE", "-3"), std::nullopt},
        {element("FONT_SIZE", "big"), std::nullopt},
        {element("FONT_SIZE", "1e60"), std::nullopt},
        {element("FONT_SIZE", "inf"), std::nullopt},
        {element("FONT_SIZE", "12pt"), std::nullopt},
        {element("FONT_SIZE", "14") + element("FONT_SIZE", "x"), std::nullopt},
        {element("FONT_SIZE", "x") + element("FONT_SIZE", "16"), 16.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_legacy_config(c.text).font_size, c.size) << c.text;
}

TEST(LegacyConfig, WholeFileWithOtherElements) {
    // The order of the attributes does not matter, and the element with the unclosed quote must
    // not cost the settings read before it.
    const std::string file = R"(<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <appSettings>
    <add key="WINDOW" value="max" />
    <add key="SEARCH" value="買菜|todo &amp; more" />
    <add key="FONT_SIZE" value="18" />
    <add value="EN" key="LANGUAGE" />
    <add key="BROKEN />
  </appSettings>
</configuration>)";
    const auto config = parse_legacy_config(file);
    EXPECT_EQ(config.search_history, (std::vector<std::string>{"買菜", "todo & more"}));
    EXPECT_EQ(config.font_size, 18.0f);
    EXPECT_EQ(config.language, config::Language::En);
}

TEST(LegacyConfig, AttributeValues) {
    EXPECT_EQ(attr_value(R"( key="a&lt;b&gt;&quot;c&apos;&amp;")", "key"), "a<b>\"c'&");
    // Entities are decoded once: "&amp;" becomes "&", and the "&lt;" this produces is not decoded
    // again.
    EXPECT_EQ(attr_value(R"( key="&amp;lt;")", "key"), "&lt;");
    EXPECT_EQ(attr_value(R"( monkey="x" key="y")", "key"), "x");  // plain text search
    EXPECT_EQ(attr_value(R"( key=x)", "key"), std::nullopt);
    EXPECT_EQ(attr_value(R"( key="open)", "key"), std::nullopt);
    EXPECT_EQ(attr_value(R"( value="v")", "key"), std::nullopt);
}

}  // namespace
}  // namespace velmora::legacy
