/*
 * Parses, prints and orders semantic versions of the form major.minor.patch with optional
 * pre-release and build parts. Parsing cuts the text from the back, build first, then pre-release,
 * and leaves three numbers; any malformed piece rejects the whole text. Ordering goes the other
 * way, from the numbers to the pre-release to the build, and stops at the first difference. Both
 * rest on the same split of the suffixes into dot-separated identifiers.
 */
#include "app/native/services/update/semantic_version.hpp"

#include "engine/shared/decimal.hpp"

#include <algorithm>
#include <tuple>

namespace velmor::services {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Gives at least one part and keeps empty ones, so that callers can refuse them: "1..2" gives "1",
// "" and "2", and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// A number without a leading zero.
std::optional<std::uint64_t> number(std::string_view text) {
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    return engine::parse_unsigned_decimal(text);
}

// Splits a suffix at its dots; one empty or badly spelled identifier rejects it all. With
// numbers_strict a numeric identifier may not start with a zero: "rc.01" fails as a pre-release,
// while "01" is accepted as a build.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_strict) {
    std::vector<std::string> parts;
    for (const std::string_view part : split(text, '.')) {
        if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) {
            return std::nullopt;
        }
        if (numbers_strict && is_digits(part) && !number(part)) {
            return std::nullopt;
        }
        parts.emplace_back(part);
    }
    return parts;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = is_digits(a);
    const bool b_number = is_digits(b);
    if (a_number && b_number) {
        // Compares digits as text, without converting them, so their length has no limit. Without
        // leading zeros the longer number is the larger, so "9" comes before "10"; at equal length
        // text order is number order.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a <=> b;
    }
    if (a_number != b_number) {
        // A numeric identifier ranks below one with letters, so "1" comes before "alpha".
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a <=> b;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto order = compare_identifier(a[i], b[i]); order != 0) {
            return order;
        }
    }
    // When the shared identifiers are equal, the longer list is greater: "alpha" comes before
    // "alpha.1".
    return a.size() <=> b.size();
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ".") + part;
    }
    return text;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion version;
    // The build is cut off before the dash is looked for, because a build may hold dashes itself:
    // in "1.0.0+a-b" there is no pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) {
            return std::nullopt;
        }
        version.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // The first dash starts the pre-release and later ones belong to it: "1.0.0-x-y" has the
    // single identifier "x-y".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) {
            return std::nullopt;
        }
        version.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = number(core[0]);
    const auto minor = number(core[1]);
    const auto patch = number(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Puts the parts back in the order that parse reads, for example "1.2.3-rc.1+5"; an empty list
// leaves out its sign as well.
std::string SemanticVersion::text() const {
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) {
        text += "-" + joined(pre_release);
    }
    if (!build.empty()) {
        text += "+" + joined(build);
    }
    return text;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto order =
            std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0) {
        return order;
    }
    // At equal numbers a version without a pre-release is the newer one: "1.0.0-rc.1" comes before
    // "1.0.0".
    if (pre_release.empty() != other.pre_release.empty()) {
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto order = compare_identifiers(pre_release, other.pre_release); order != 0) {
        return order;
    }
    // The build counts last, although Semantic Versioning leaves it out of precedence. Here having
    // one ranks higher, the reverse of the pre-release rule: "1.0.0" comes before "1.0.0+1".
    if (build.empty() != other.build.empty()) {
        return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return compare_identifiers(build, other.build);
}

} // namespace velmor::services
