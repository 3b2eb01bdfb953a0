/*
 * Writes a transfer's result as JSON, with the keys in the order they are assigned.
 */
#include "bench/result_json.hpp"

#include <nlohmann/json.hpp>

namespace velmor::bench {

std::string result_json_line(const engine::TransferResult& result) {
    nlohmann::ordered_json line;
    line["path"] = result.path.string();
    // An unknown size becomes null.
    line["size"] = result.size ? nlohmann::ordered_json(*result.size) : nullptr;
    line["bytes"] = result.bytes;
    line["elapsed_secs"] = result.elapsed_secs;
    line["avg_speed"] = result.avg_speed;
    line["pieces"] = result.pieces;
    line["completed"] = result.completed;
    line["resumed"] = result.resumed;
    line["ranged"] = result.ranged;
    // A path may hold bytes that are not UTF-8; `replace` substitutes them where the default would
    // throw.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace velmor::bench
