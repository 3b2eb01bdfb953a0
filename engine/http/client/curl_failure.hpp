#pragma once

#include <curl/curl.h>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// Why a transfer ended without its whole answer: curl's result and the texts that
// follow the client's own message.
struct CurlFailure {
    CURLcode code = CURLE_OK;
    std::vector<std::string> causes;
};

inline constexpr char timed_out_text[] = "operation timed out";
inline constexpr char stopped_text[] = "operation was stopped";

// curl's message for a failed transfer of `easy`, followed, for a failed connect, by the
// operating system's error.
CurlFailure describe_failure(CURL* easy, CURLcode code, const char* error_buffer);

} // namespace velmor::engine
