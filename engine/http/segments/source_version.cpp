/*
 * Compares the version details of a piece answer with those of the probe and gives the first
 * difference as an error. ETag is looked at first, then Last-Modified, then the complete length. A
 * detail that one side lacks is no difference, so an answer without any of them passes.
 */
#include "engine/http/segments/source_version.hpp"

#include "engine/http/http_texts.hpp"

#include <fmt/format.h>

namespace velmor::engine {
namespace {

// Gives an error each time it is called; the context added here is what tells_of_a_change later
// looks for.
std::optional<EngineError> changed(std::string_view what, const std::string& now,
                                   const std::string& before) {
    return EngineError::message(fmt::format(http_text::source_detail_message, what, now, before))
        .context(std::string(http_text::source_changed_context));
}

std::optional<EngineError> validator_change(std::string_view name,
                                            const std::optional<std::string>& expected,
                                            const std::optional<std::string>& found) {
    if (expected && found && *expected != *found) {
        return changed(name, *found, *expected);
    }
    return std::nullopt;
}

} // namespace

std::optional<EngineError> source_change(const SourceVersion& source, const HttpResponse& answer,
                                         const std::optional<ContentRange>& range) {
    if (auto etag = validator_change("ETag", source.etag, answer.header("etag"))) {
        return etag;
    }
    if (auto modified = validator_change("Last-Modified", source.last_modified,
                                         answer.header("last-modified"))) {
        return modified;
    }
    if (range && range->total && *range->total != source.total) {
        return changed(http_text::source_length_name, std::to_string(*range->total),
                       std::to_string(source.total));
    }
    return std::nullopt;
}

} // namespace velmor::engine
