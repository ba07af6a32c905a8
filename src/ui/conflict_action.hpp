// What the user chose in the "Resolve conflicts" window for one conflict
// copy; the application carries it out (app/conflict_results.cpp).
#pragma once

#include <string>
#include <variant>

namespace velmora::ui::conflicts {

namespace conflict_action {
struct KeepLocal {};
struct KeepOther {};
struct KeepBoth {};
struct SaveMerged {
    std::string text;
};
}  // namespace conflict_action
using ConflictAction = std::variant<conflict_action::KeepLocal, conflict_action::KeepOther,
                                    conflict_action::KeepBoth, conflict_action::SaveMerged>;

}  // namespace velmora::ui::conflicts
