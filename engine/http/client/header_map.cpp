/*
 * Checks, merges and searches lists of header name and value pairs. Building and merging both go
 * through NamedPairs, which holds the pairs in a list that keeps their order, plus an index from
 * lower-cased name to position, so a repeated name overwrites the value where it first stood. The
 * finished list is then moved out. Searching needs no index: it walks a plain list and ignores
 * letter case, so names need not be lower-cased first.
 */
#include "engine/http/client/header_map.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace velmor::engine {
namespace {

bool is_token_char(unsigned char c) {
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // first.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool is_header_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) { return is_token_char(c); });
}

bool is_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would fail the 0x20 test; as
        // unsigned they pass. Line breaks are refused, so a value cannot end its header line
        // early.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), lower);
    return result;
}

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// A header list with one pair per lower-cased name, found by name in constant time.
class NamedPairs {
  public:
    explicit NamedPairs(HeaderList pairs) : pairs_(std::move(pairs)) {
        for (std::size_t index = 0; index < pairs_.size(); ++index) {
            // Keeps the first position when the list already repeats a name; put then changes only
            // that pair.
            positions_.try_emplace(lowered(pairs_[index].first), index);
        }
    }

    // Replaces the value of the pair of that name, or adds the pair at the end.
    void put(std::string name, std::string value) {
        // The name is copied into the index, so it can still be moved into the list below. The
        // current size is the position the new pair will get.
        const auto [found, added] = positions_.try_emplace(name, pairs_.size());
        if (added) {
            pairs_.emplace_back(std::move(name), std::move(value));
        } else {
            pairs_[found->second].second = std::move(value);
        }
    }

    // Empties the list but not the index, so the object must not be used afterwards.
    HeaderList take() && { return std::move(pairs_); }

  private:
    HeaderList pairs_;
    std::unordered_map<std::string, std::size_t> positions_;
};

} // namespace

std::expected<HeaderList, EngineError> build_header_map(const HeaderList& pairs) {
    NamedPairs map({});
    for (const auto& [name, value] : pairs) {
        if (!is_header_name(name)) {
            return std::unexpected(EngineError::message("invalid HTTP header name"));
        }
        if (!is_header_value(value)) {
            return std::unexpected(EngineError::message("failed to parse header value"));
        }
        map.put(lowered(name), value);
    }
    return std::move(map).take();
}

HeaderList merge_headers(HeaderList base, const HeaderList& over) {
    NamedPairs merged(std::move(base));
    for (const auto& [name, value] : over) {
        merged.put(lowered(name), value);
    }
    return std::move(merged).take();
}

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
    const auto found = std::ranges::find_if(
        headers, [&](const auto& pair) { return same_name(pair.first, name); });
    if (found == headers.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace velmor::engine
