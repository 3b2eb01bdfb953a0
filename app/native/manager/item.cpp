/*
 * Converts a download item to JSON and back. Writing builds an object with all the keys in a fixed
 * order; reading goes through one table that pairs each key with its reader and a required mark,
 * and the same table answers which keys belong to an item. A new field therefore needs a member in
 * Item, a line in item_to_json and a row in the table. Readers return an error text instead of
 * throwing for a wrong type, and the first such error ends the reading of that value.
 */
#include "app/native/manager/item.hpp"

#include <array>
#include <fmt/format.h>
#include <string_view>

namespace velmor::manager {
namespace {

// An empty optional is written as null and its key is kept, so a written item has the same keys
// whatever its state.
OrderedJson optional_json(const auto& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson optional_path_json(const std::optional<std::filesystem::path>& path) {
    return path ? OrderedJson(path->string()) : OrderedJson(nullptr);
}

// Headers are written as an array of two-element arrays, not as an object, so their order and
// repeated names survive.
OrderedJson headers_json(const engine::HeaderList& headers) {
    auto array = OrderedJson::array();
    for (const auto& [name, value] : headers) {
        array.push_back(OrderedJson::array({name, value}));
    }
    return array;
}

// Each segment becomes [start, pos, end], the order in which read_segments takes the numbers back.
OrderedJson segments_json(const Segments& segments) {
    auto array = OrderedJson::array();
    for (const auto& [start, pos, end] : segments) {
        array.push_back(OrderedJson::array({start, pos, end}));
    }
    return array;
}

OrderedJson pieces_json(const std::optional<std::pair<std::uint64_t, std::uint64_t>>& pieces) {
    return pieces ? OrderedJson::array({pieces->first, pieces->second}) : OrderedJson(nullptr);
}

Read<Status> read_status(const JsonValue& value) {
    // Besides the bare name, the tagged form {"<name>": null} names a status too.
    const bool tagged = value.is_object() && value.size() == 1 && value.begin().value().is_null();
    // The size test in `tagged` comes before begin(), which must not be dereferenced on an empty
    // object. So "done" and {"done": null} both name a status, while {"done": 1}, {} and an object
    // with two keys are type errors.
    if (!value.is_string() && !tagged) {
        return std::unexpected(invalid_type(value, "enum Status"));
    }
    const std::string name = tagged ? value.begin().key() : value.get<std::string>();
    if (auto status = status_from_str(name)) {
        return *status;
    }
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected one of `downloading`, `queued`, `scheduled`, "
                    "`paused`, `done`, `error`",
                    name));
}

Read<engine::HeaderList> read_headers(const JsonValue& value) {
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    engine::HeaderList headers;
    for (const auto& pair : value) {
        if (!pair.is_array()) {
            return std::unexpected(invalid_type(pair, "a tuple of size 2"));
        }
        // Checked before the elements are indexed, because reading past the end of a const JSON
        // array is undefined.
        if (pair.size() != 2) {
            return std::unexpected(invalid_length(pair.size(), "a tuple of size 2"));
        }
        auto name = read_string(pair[0]);
        // The second element is read only when the first was good. If the name is bad, `text` is
        // an empty success and the error returned below is the name's; otherwise it is the text's.
        auto text = name ? read_string(pair[1]) : Read<std::string>();
        if (!name || !text) {
            return std::unexpected(name ? text.error() : name.error());
        }
        headers.emplace_back(std::move(*name), std::move(*text));
    }
    return headers;
}

Read<Segments> read_segments(const JsonValue& value) {
    if (!value.is_array()) {
        return std::unexpected(invalid_type(value, "a sequence"));
    }
    Segments segments;
    for (const auto& element : value) {
        // For example [0, 40, 99] gives start 0, pos 40 and end 99. The relation between the three
        // numbers is not checked here.
        auto triple = read_u64_array(element, 3);
        if (!triple) {
            return std::unexpected(triple.error());
        }
        segments.emplace_back((*triple)[0], (*triple)[1], (*triple)[2]);
    }
    return segments;
}

Read<std::pair<std::uint64_t, std::uint64_t>> read_pieces(const JsonValue& value) {
    auto pair = read_u64_array(value, 2);
    if (!pair) {
        return std::unexpected(pair.error());
    }
    return std::pair{(*pair)[0], (*pair)[1]};
}

// A file of this program holds null for a speed that was not finite; it reads as 0.
Read<double> read_speed(const JsonValue& value) {
    // Only null is replaced; any other value goes to read_number and can still fail. Without this
    // case one such speed would make the whole item unreadable.
    return value.is_null() ? Read<double>(0.0) : read_number(value);
}

// Table of the item's keys, where true marks a required key. A key that is absent and not required
// leaves the member at its initial value in Item. The array size must be kept equal to the number
// of rows.
const std::array<FieldReader<Item>, 20>& item_fields() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid.
    static const std::array<FieldReader<Item>, 20> fields = {{
        {"id", true, [](Item& i, const JsonValue& v) { return assign(i.id, read_u64(v)); }},
        {"url", true, [](Item& i, const JsonValue& v) { return assign(i.url, read_string(v)); }},
        {"dir", true, [](Item& i, const JsonValue& v) { return assign(i.dir, read_path(v)); }},
        {"output", false,
         [](Item& i, const JsonValue& v) { return assign(i.output, read_optional(v, read_path)); }},
        {"status", true,
         [](Item& i, const JsonValue& v) { return assign(i.status, read_status(v)); }},
        {"total", false,
         [](Item& i, const JsonValue& v) { return assign(i.total, read_optional(v, read_u64)); }},
        {"done", true, [](Item& i, const JsonValue& v) { return assign(i.done, read_u64(v)); }},
        {"connections", true,
         [](Item& i, const JsonValue& v) { return assign(i.connections, read_u64(v)); }},
        {"error", false,
         [](Item& i, const JsonValue& v) {
             return assign(i.error, read_optional(v, read_string));
         }},
        {"added_at", true,
         [](Item& i, const JsonValue& v) { return assign(i.added_at, read_u64(v)); }},
        {"finished_at", false,
         [](Item& i, const JsonValue& v) {
             return assign(i.finished_at, read_optional(v, read_u64));
         }},
        {"ranges", false,
         [](Item& i, const JsonValue& v) { return assign(i.ranges, read_bool(v)); }},
        {"headers", false,
         [](Item& i, const JsonValue& v) { return assign(i.headers, read_headers(v)); }},
        {"source", false,
         [](Item& i, const JsonValue& v) { return assign(i.source, read_string(v)); }},
        {"kind", false, [](Item& i, const JsonValue& v) { return assign(i.kind, read_string(v)); }},
        {"title", false,
         [](Item& i, const JsonValue& v) {
             return assign(i.title, read_optional(v, read_string));
         }},
        {"pieces", false,
         [](Item& i, const JsonValue& v) {
             return assign(i.pieces, read_optional(v, read_pieces));
         }},
        {"speed", false,
         [](Item& i, const JsonValue& v) { return assign(i.speed, read_speed(v)); }},
        {"active", false,
         [](Item& i, const JsonValue& v) { return assign(i.active, read_u64(v)); }},
        {"segments", false,
         [](Item& i, const JsonValue& v) { return assign(i.segments, read_segments(v)); }},
    }};
    return fields;
}

} // namespace

strict_json::KeyFilter item_keys_at(strict_json::Path path) {
    // The path is moved into the filter, which can thus outlive this call. A key matches only when
    // its object sits exactly at that path, so an equal key deeper in the document does not.
    return [path = std::move(path)](const strict_json::Path& at, std::string_view key) {
        return at == path && names_field(item_fields(), key);
    };
}

// Neither "hls" nor "dash", so build_engine_request sends an item of this kind to the HTTP engine.
std::string default_kind() {
    return "file";
}

// A full copy, which callers can go on using after the lock on `items` is released.
Item clone_item(const Item& item) {
    return item;
}

OrderedJson item_to_json(const Item& item) {
    // OrderedJson keeps insertion order, so the order of these assignments is the order of the
    // keys in the text.
    OrderedJson json = OrderedJson::object();
    json["id"] = item.id;
    json["url"] = item.url;
    json["dir"] = item.dir.string();
    json["output"] = optional_path_json(item.output);
    json["status"] = serialize_status(item.status);
    json["total"] = optional_json(item.total);
    json["done"] = item.done;
    json["connections"] = item.connections;
    json["error"] = optional_json(item.error);
    json["added_at"] = item.added_at;
    json["finished_at"] = optional_json(item.finished_at);
    json["ranges"] = item.ranges;
    json["headers"] = headers_json(item.headers);
    json["source"] = item.source;
    json["kind"] = item.kind;
    json["title"] = optional_json(item.title);
    json["pieces"] = pieces_json(item.pieces);
    json["speed"] = item.speed;
    json["active"] = item.active;
    json["segments"] = segments_json(item.segments);
    return json;
}

std::expected<std::string, std::string> serialize_item(const Item& item) {
    return compact_text(item_to_json(item));
}

Read<Item> visit_item_map(const JsonValue& value) {
    if (!value.is_object()) {
        return std::unexpected(invalid_type(value, "struct Item"));
    }
    // Starts from the defaults of Item. If a field fails, this partly filled item is dropped and
    // only the error is returned.
    Item item;
    if (auto read = read_fields(value, item_fields(), item); !read) {
        return std::unexpected(read.error());
    }
    return item;
}

} // namespace velmor::manager
