#include "app/native/services/pipe/pipe_lines.hpp"

#include <array>
#include <utility>

namespace velmor::services {

LineRead PipeLineReader::next() {
    using Kind = LineRead::Kind;
    std::array<char, pipe_read_buffer_size> buffer;
    const auto deadline = std::chrono::steady_clock::now() + time_limit_;
    while (true) {
        const auto line_feed = pending_.find('\n', scanned_);
        if (line_feed != std::string::npos) {
            return take_line(line_feed);
        }
        scanned_ = pending_.size();
        // One byte over the limit may still be the carriage return of the line end.
        if (pending_.size() > max_request_line + 1) {
            return too_long();
        }
        auto got = stream_.read_some(buffer, stop_, deadline);
        if (!got) {
            return {Kind::failed, {}};
        }
        if (*got == 0) {
            if (pending_.empty()) {
                return {Kind::end, {}};
            }
            if (pending_.size() > max_request_line) {
                return too_long();
            }
            scanned_ = 0;
            return {Kind::line, std::exchange(pending_, {})};
        }
        pending_.append(buffer.data(), *got);
    }
}

LineRead PipeLineReader::too_long() {
    pending_ = {};
    return {LineRead::Kind::too_long, {}};
}

LineRead PipeLineReader::take_line(std::size_t line_feed) {
    std::string line = pending_.substr(0, line_feed);
    pending_.erase(0, line_feed + 1);
    if (line.size() >= large_request_line) {
        pending_.shrink_to_fit();
    }
    scanned_ = 0;
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    if (line.size() > max_request_line) {
        return too_long();
    }
    return {LineRead::Kind::line, std::move(line)};
}

} // namespace velmor::services
