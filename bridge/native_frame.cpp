/*
 * Converts the length in front of a message to and from its four bytes and builds whole frames,
 * lowest byte first whatever the machine's own byte order.
 */
#include "bridge/native_frame.hpp"

namespace velmor::bridge {

std::uint32_t decode_frame_length(const FrameLength& bytes) {
    std::uint32_t length = 0;
    // Runs from the last byte to the first, so the bytes 2C 01 00 00 give 0x012C, which is 300.
    for (std::size_t index = frame_length_size; index-- > 0;) {
        length = (length << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return length;
}

std::string encode_frame(std::string_view payload) {
    auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(frame_length_size + payload.size());
    for (std::size_t index = 0; index < frame_length_size; ++index) {
        frame.push_back(static_cast<char>(length & 0xFF));
        length >>= 8;
    }
    frame.append(payload);
    return frame;
}

} // namespace velmor::bridge
