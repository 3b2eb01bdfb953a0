/*
 * Turns a failed curl transfer into texts for the user, with curl's own message first and without
 * its line end.
 */
#include "engine/http/client/curl_failure.hpp"

#include "platform/os_error.hpp"

namespace velmor::engine {

CurlFailure describe_failure(CURL* easy, CURLcode code, const char* error_buffer) {
    CurlFailure failure{code, {}};
    // An empty buffer falls back on the general text for the code. The buffer has to be emptied
    // before each transfer, or a message from an earlier one would be taken here.
    std::string message = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    failure.causes.push_back(std::move(message));
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    if (code == CURLE_COULDNT_CONNECT && os_errno != 0) {
        failure.causes.push_back(platform::OsError{static_cast<int>(os_errno)}.text());
    }
    return failure;
}

} // namespace velmor::engine
