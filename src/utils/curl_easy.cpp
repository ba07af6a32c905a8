/*
 * Prepares libcurl easy handles for sending. make_easy creates one after the process-wide
 * initialisation, and set_basics applies both groups of options in one call. A handle that is
 * reused can instead take set_lasting_basics once and set_request_basics before each request.
 */
#include "utils/curl_easy.hpp"

#include <mutex>

#include <curl/curl.h>

#include "program_version.hpp"

namespace velmora::utils::curl {

// Hosts whose requests never go through a proxy named in the environment.
constexpr const char* kLoopbackHosts = "localhost,127.0.0.0/8,::1";

std::string program_user_agent() { return std::string("Velmora/") + kProgramVersion; }

void global_init_once() {
    static std::once_flag once;
    // Threads that arrive together wait here until the initialisation has finished, so none of
    // them creates a handle too early.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void EasyCleanup::operator()(void* handle) const { curl_easy_cleanup(handle); }

EasyHandle make_easy() {
    global_init_once();
    return EasyHandle(curl_easy_init());
}

void set_basics(void* c, const Basics& basics) {
    set_lasting_basics(c, {basics.user_agent, basics.ca_file});
    set_request_basics(c, basics.timeout, basics.error_buffer);
}

void set_lasting_basics(void* c, const LastingBasics& basics) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!basics.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, basics.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, kLoopbackHosts);
    curl_easy_setopt(c, CURLOPT_USERAGENT, basics.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
}

// libcurl keeps the pointer, not a copy, so a reused handle still points at the previous buffer
// until this runs again. It reads a timeout of 0 as no limit.
void set_request_basics(void* c, std::chrono::milliseconds timeout, char* error_buffer) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
}

}  // namespace velmora::utils::curl
