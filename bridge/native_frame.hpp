#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::bridge {

// `NativeMessageFrame`: a 4-byte little-endian length, then that many bytes of JSON.
inline constexpr std::size_t frame_length_size = 4;
// The largest payload taken from the browser.
inline constexpr std::uint32_t MAX_MESSAGE_LEN = 4 * 1024 * 1024;

using FrameLength = std::array<char, frame_length_size>;

std::uint32_t decode_frame_length(const FrameLength& bytes);
std::string encode_frame(std::string_view payload);

} // namespace velmor::bridge
