// The one libcurl set-up that every HTTP request of the program starts
// from, whether the sync worker or the update check sends it.
//
// - The library is initialised once per process, before the first handle.
// - Certificates and host names are always checked; `ca_file` adds trusted
//   certificates to the system store.
// - No signals: time-outs work on any thread.
// - A proxy from the environment is never used for a loopback address
//   ("localhost", 127.0.0.1, ::1), where the tests' stand-ins listen.
// - Every request has a total time limit, the program's user agent and an
//   error buffer for the transport's own description of a failure.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace velmora::utils::curl {

// libcurl's easy handle is a `CURL*`, which <curl/curl.h> declares as
// `void*`; this header leaves that header to the files that send.
struct EasyCleanup {
    void operator()(void* handle) const;
};
// One easy handle, cleaned up with its owner.
using EasyHandle = std::unique_ptr<void, EasyCleanup>;

// A new easy handle (null when libcurl is out of memory).
EasyHandle make_easy();

// "Velmora/" and the running version: the user agent of every request.
std::string program_user_agent();

// Initialises libcurl for the whole process; later calls do nothing.
void global_init_once();

struct Basics {
    const std::string& user_agent;
    const std::string& ca_file;           // empty: the system store only
    std::chrono::milliseconds timeout;    // the whole request
    char* error_buffer;                   // CURL_ERROR_SIZE bytes, alive while the handle sends
};

// Sets the options above on `handle`. libcurl copies the texts.
void set_basics(void* handle, const Basics& basics);

// The same in two parts, for a handle that sends many requests: what
// stays the same for all of them, set once ...
struct LastingBasics {
    const std::string& user_agent;
    const std::string& ca_file;  // empty: the system store only
};
void set_lasting_basics(void* handle, const LastingBasics& basics);
// ... and what each request sets for itself.
void set_request_basics(void* handle, std::chrono::milliseconds timeout, char* error_buffer);

}  // namespace velmora::utils::curl
