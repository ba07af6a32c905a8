// velmora_drive_emulator: the tests' Drive and OAuth emulator as a program
// of its own, for whole-program tests that run real Velmora processes
// against it (tests/smoke). How the program is pointed at it is described
// in tests/support/README.md.
//
// It serves one in-memory Drive on a free port of 127.0.0.1, writes its
// origin ("http://127.0.0.1:PORT") and a line break to standard output
// once it answers, and runs until SIGTERM or SIGINT. Every request it
// answers goes to standard error as "METHOD path status", for the test's
// failure report.
//
// With the argument --access-token, a second line holds an access token of
// the emulator's main client (per-file scope, valid for an hour), for
// programs that reach the Drive API without signing in (the benchmarks).
#include <signal.h>

#include <cstddef>
#include <ctime>
#include <iostream>
#include <string_view>

#include "support/drive_emulator/drive_emulator.hpp"

namespace {

// Writes the requests logged since the last call.
void report_requests(const velmora::testing::DriveEmulator& emulator, std::size_t& reported) {
    const auto requests = emulator.requests();
    for (; reported < requests.size(); ++reported) {
        const auto& r = requests[reported];
        std::cerr << r.method << ' ' << r.path << ' ' << r.status << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool print_token = argc == 2 && std::string_view(argv[1]) == "--access-token";
    if (argc > 1 && !print_token) {
        std::cerr << "usage: " << argv[0] << " [--access-token]" << std::endl;
        return 2;
    }
    // Blocked before the server's threads start, so that they inherit the
    // mask and the signal is taken only by the wait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    velmora::testing::DriveEmulator emulator;
    std::cout << emulator.base_url() << std::endl;
    if (print_token) std::cout << emulator.issue_access_token() << std::endl;

    std::size_t reported = 0;
    const timespec tick{0, 100'000'000};
    while (sigtimedwait(&stop_signals, nullptr, &tick) < 0) report_requests(emulator, reported);
    emulator.stop();
    report_requests(emulator, reported);
    return 0;
}
