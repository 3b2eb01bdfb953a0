#pragma once

#include "platform/os_error.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

namespace velmor::platform {

// Reads standard input until `buffer` is full or the input ends; gives the count read,
// which is smaller than the buffer only at the end of the input.
std::expected<std::size_t, OsError> read_standard_input(std::span<char> buffer);

// Write all of `data`, unbuffered.
std::expected<void, OsError> write_standard_output(std::string_view data);
std::expected<void, OsError> write_standard_error(std::string_view data);

// Lets a write into a pipe whose reader has gone fail with an error instead of ending the
// process.
void ignore_broken_pipes();

} // namespace velmor::platform
