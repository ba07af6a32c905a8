/*
 * Checks the edit menu of text boxes in three steps: which items are enabled, what an action does
 * to a text, and how the menu behaves while it is only shown. Actions work on a string in place,
 * with the selection given in characters, and return the new selection and whether the text
 * changed. The clipboard is ImGui's, so those tests run inside headless frames.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>

#include "ui/widgets/edit_menu.hpp"
#include "ui/shell/headless.hpp"

using namespace velmora::ui;
using edit_menu::EditAction;
using edit_menu::EditResult;

TEST(EditMenu, ItemsEnabledByModeAndSelection) {
    using edit_menu::enabled;
    // Read-only: Cut, Paste and Delete off; Copy only with a selection.
    EXPECT_FALSE(enabled(EditAction::Cut, false, true));
    EXPECT_FALSE(enabled(EditAction::Paste, false, true));
    EXPECT_FALSE(enabled(EditAction::Delete, false, true));
    // Copy needs a selection but not an editable text; Select All needs neither.
    EXPECT_TRUE(enabled(EditAction::Copy, false, true));
    EXPECT_FALSE(enabled(EditAction::Copy, false, false));
    EXPECT_TRUE(enabled(EditAction::SelectAll, false, false));
    EXPECT_TRUE(enabled(EditAction::Paste, true, false));
    EXPECT_FALSE(enabled(EditAction::Cut, true, false));
}

TEST(EditMenu, ApplyActions) {
    Headless h;
    struct Case {
        const char* name;
        std::string text;
        EditAction action;
        std::size_t start, end;
        bool editable;
        const char* clipboard_before;
        std::string want_text;
        EditResult want;
        const char* want_clipboard;
    };
    // Positions count characters, not bytes: cutting 1 to 3 from "a中😀b" takes two characters,
    // seven bytes. An end past the text is clamped, and a reversed range counts as no selection.
    // After pasting two characters at 1, the caret stands at 3.
    const Case cases[] = {
        {"cut", "a中😀b", EditAction::Cut, 1, 3, true, "", "ab", {1, 1, true}, "中😀"},
        {"cut past the end", "abc", EditAction::Cut, 1, 99, true, "", "a", {1, 1, true}, "bc"},
        {"cut read-only", "abc", EditAction::Cut, 0, 2, false, "", "abc", {0, 2, false}, ""},
        {"copy read-only", "x中y", EditAction::Copy, 1, 2, false, "", "x中y", {1, 2, false}, "中"},
        {"copy empty", "abc", EditAction::Copy, 2, 2, false, "keep", "abc", {2, 2, false}, "keep"},
        {"paste at caret", "ab", EditAction::Paste, 1, 1, true, "中😀", "a中😀b", {3, 3, true}, "中😀"},
        {"paste over selection", "abcd", EditAction::Paste, 1, 3, true, "Z", "aZd", {2, 2, true}, "Z"},
        {"paste empty clipboard", "ab", EditAction::Paste, 1, 1, true, "", "ab", {1, 1, false}, ""},
        {"paste read-only", "ab", EditAction::Paste, 1, 1, false, "Z", "ab", {1, 1, false}, "Z"},
        {"delete", "héllo", EditAction::Delete, 1, 2, true, "", "hllo", {1, 1, true}, ""},
        {"delete reversed", "hello", EditAction::Delete, 3, 1, true, "", "hello", {3, 1, false}, ""},
        {"select all", "a😀", EditAction::SelectAll, 1, 1, false, "", "a😀", {0, 2, false}, ""},
        {"select all empty", "", EditAction::SelectAll, 0, 0, true, "", "", {0, 0, false}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.frame([&] {
            // The clipboard outlives a case, so each one sets its own starting content.
            ImGui::SetClipboardText(c.clipboard_before);
            std::string text = c.text;
            EXPECT_EQ(edit_menu::apply(c.action, text, c.start, c.end, c.editable), c.want);
            EXPECT_EQ(text, c.want_text);
            const char* clip = ImGui::GetClipboardText();
            // ImGui may return null for the clipboard, which is compared as an empty text.
            EXPECT_STREQ(clip ? clip : "", c.want_clipboard);
        });
    }
}

TEST(EditMenu, MenuRecordsNothingUntilClicked) {
    Headless h;
    std::optional<EditAction> chosen;
    float width = 0;
    for (int i = 0; i < 3; ++i)
        h.frame([&] {
            // The popup is opened once and must stay open by itself in the later frames.
            if (i == 0) ImGui::OpenPopup("m");
            if (ImGui::BeginPopup("m")) {
                edit_menu::context_menu(chosen,
                                        edit_menu::MenuLabels{"Cut", "Copy", "Paste", "Delete", "Select All"}, false,
                                        false);
                // The width is read before `EndPopup`, while the popup is still the current
                // window. It starts at 0, so the check below also fails if the menu never
                // appeared.
                width = ImGui::GetWindowWidth();
                ImGui::EndPopup();
            }
        });
    EXPECT_GE(width, 180.0f);
    EXPECT_FALSE(chosen.has_value());
}
