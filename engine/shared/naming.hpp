#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::engine {

inline constexpr std::string_view fallback_file_name = "download.bin";

// The name carried by a Content-Disposition value: `filename*=` (percent-decoded,
// charset ignored) wins over `filename=`; parameter names in lower case only.
std::optional<std::string> content_disposition_filename(std::string_view value);

// Decodes each %XX of hexadecimal digits; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode(std::string_view text);

// The percent-decoded text after the last "/", or nothing when it is empty.
std::optional<std::string> name_from_url_path(std::string_view path);

// Characters Windows forbids in file names, and control characters, become "_".
char32_t sanitize_char(char32_t character);
std::string collect_sanitized(std::string_view text);

// A name safe to put inside a folder: forbidden characters replaced, white space and
// trailing dots trimmed, shortened to fit the file system, "download.bin" when empty.
std::string sanitize_file_name(std::string_view name);

// The sanitised name of an HTTP download: from the first Content-Disposition value
// when it is visible ASCII and names a file, else from the path of the final URL,
// else "download.bin".
std::string choose_download_name(std::optional<std::string_view> content_disposition,
                                 std::string_view final_url);

// A name split at its last dot; a leading dot does not start an extension.
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};
NameParts split_file_name(std::string_view name);

} // namespace velmor::engine
