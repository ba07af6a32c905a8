/*
 * Shows a warning by building the command line of the dialog program that find_program picked,
 * running it through run_capture and judging the exit status. The captured output serves only to
 * tell whether the program could be started.
 */
#include "platform/message_box.hpp"

#include "platform/picker.hpp"

namespace velmora::platform {

namespace {

bool is_kdialog(const std::string& program) {
    return program.size() >= 7 && program.compare(program.size() - 7, 7, "kdialog") == 0;
}

}  // namespace

std::vector<std::string> message_box_argv(const std::string& program, const std::string& title,
                                          const std::string& text) {
    if (is_kdialog(program)) return {program, "--title", title, "--sorry", text};
    return {program, "--warning", "--no-markup", "--title=" + title, "--text=" + text};
}

Status show_message_box(const std::string& title, const std::string& text) {
    auto program = find_program({"zenity", "kdialog"});
    if (!program) return Error("no message program found (zenity or kdialog)");
    // A child ended by a signal comes back as -1 and is reported as a failure, while 0 and 1 both
    // mean the user has closed the message.
    int status = 0;
    auto out = run_capture(message_box_argv(*program, title, text), status);
    if (!out.ok()) return std::move(out).error();
    // 0: closed with OK; 1: closed otherwise (Escape, the title bar).
    if (status != 0 && status != 1) return Error(*program + " ended with status " + std::to_string(status));
    return {};
}

}  // namespace velmora::platform
