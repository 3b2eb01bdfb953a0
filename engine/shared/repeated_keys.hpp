#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::engine {

// The keys that lead from a document's root to an object, "[]" standing for an element of
// an array.
using JsonPath = std::vector<std::string>;

// Whether `key`, in the object at `path`, is one of the record's own keys. An empty filter
// counts every key of every object.
using KeyFilter = std::function<bool(const JsonPath& path, std::string_view key)>;

// Follows a parse through nlohmann's parser callback and notes the first of the record's
// own keys that one object gives twice, which the parser would otherwise settle silently by
// keeping the last value. The value of a key the record does not know is skipped whole,
// whatever it holds.
class RepeatedKeyWatch {
  public:
    explicit RepeatedKeyWatch(KeyFilter known) : known_(std::move(known)) {}

    // The parser callback's body; always keeps the value.
    bool on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed);

    const std::optional<std::string>& repeated() const { return repeated_; }

  private:
    struct Frame {
        bool object = false;
        // Inside a value of a known key all along, so its keys count.
        bool watched = false;
        std::string last_key;
        std::vector<std::string> keys_seen;
    };

    void open(bool object);
    void close();
    void note_key(const std::string& key);
    bool is_known(std::string_view key) const { return !known_ || known_(path_, key); }

    KeyFilter known_;
    std::vector<Frame> frames_;
    JsonPath path_;
    std::optional<std::string> repeated_;
};

} // namespace velmor::engine
