/*
 * Decides whether an update may swap a folder out, judging by its marker file, its other entries,
 * its name and its write access. check_updatable_folder runs these tests in a fixed order, and the
 * first that fails supplies the text for the user. The marker parser and the folder helpers also
 * serve the code that unpacks a package, so the old and the new folder are read by the same rules.
 */
#include "app/native/services/update/program_marker.hpp"

#include "platform/file.hpp"
#include "platform/folder.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <optional>
#include <set>

namespace velmor::services {
namespace {

using Failure = std::unexpected<std::string>;

// The match is exact. An unknown word gives no form, which makes the whole marker invalid, so an
// unfamiliar kind of installation is refused.
std::optional<InstallForm> form_named(std::string_view word) {
    if (word == "portable") {
        return InstallForm::portable;
    }
    if (word == "deb") {
        return InstallForm::package_manager;
    }
    if (word == "install") {
        return InstallForm::installed;
    }
    return std::nullopt;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // A last line without a newline consumes the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// Names at the top of `folder` that the package does not account for.
std::expected<std::vector<std::string>, std::string>
foreign_entries(const std::filesystem::path& folder, const ProgramMarker& marker) {
    std::set<std::string> own{std::string(program_marker_name)};
    for (const auto& file : marker.files) {
        // Only the first part counts, so "lib/a.so" accounts for "lib" and whatever lies in it.
        // parse_program_marker drops empty lines, so there is a first part to take.
        own.insert(std::filesystem::path(file).begin()->native());
    }
    auto names = platform::folder_entries(folder);
    if (!names) {
        return Failure(names.error().text());
    }
    std::erase_if(*names, [&](const std::string& name) { return own.contains(name); });
    // Sorting gives the user the same text each time, whatever order the folder lists its names
    // in.
    std::ranges::sort(*names);
    return *names;
}

// The folder is isolated as one left-to-right run (LRI ... PDI), so that it reads whole inside
// the Arabic text, whatever names, spaces or brackets it holds.
std::string not_here(const std::filesystem::path& folder, std::string_view why) {
    return fmt::format("لا يمكن تحديث Velmor من داخله: المجلد \u2066{}\u2069 {}. نزّل النسخة "
                       "الجديدة وضعها مكانه بنفسك",
                       folder.native(), why);
}

// The update swaps the program folder within the folder that holds it.
std::expected<void, std::string> check_writable(const std::filesystem::path& folder) {
    // The exchange changes names in the parent, so that folder needs write access too. The text
    // names whichever of the two failed.
    for (const auto& changed : {folder.parent_path(), folder}) {
        if (auto writable = platform::check_writable_folder(changed); !writable) {
            return Failure(
                not_here(changed, fmt::format("لا يُكتب فيه ({})", writable.error().text())));
        }
    }
    return {};
}

} // namespace

// "form portable\nvelmor\nlib/a.so\n" gives the portable form with the files "velmor" and
// "lib/a.so". Blank lines after the first are skipped; a blank first line makes the marker
// invalid.
std::optional<ProgramMarker> parse_program_marker(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.empty() || !lines.front().starts_with("form ")) {
        return std::nullopt;
    }
    const auto form = form_named(lines.front().substr(5));
    if (!form) {
        return std::nullopt;
    }
    ProgramMarker marker{*form, {}};
    for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
        if (!line->empty()) {
            marker.files.emplace_back(*line);
        }
    }
    return marker;
}

std::filesystem::path normal_folder(const std::filesystem::path& folder) {
    const auto normal = folder.lexically_normal();
    // Normalising keeps a trailing separator: "/opt/velmor/" has no filename, and its parent_path
    // is "/opt/velmor". The root stays "/", being its own parent.
    return normal.has_filename() ? normal : normal.parent_path();
}

bool is_shared_program_folder(const std::filesystem::path& folder) {
    const auto normal = normal_folder(folder);
    const auto name = normal.filename();
    // No relative part means the root or an empty path. The name must match whole: /usr/bin is
    // shared, /opt/velmor-bin is not.
    return !normal.has_relative_path() || name == "bin" || name == "sbin";
}

std::expected<void, std::string> check_updatable_folder(const std::filesystem::path& given) {
    const auto folder = normal_folder(given);
    const auto text = platform::read_whole_file(folder / program_marker_name);
    const auto marker = text ? parse_program_marker(*text) : std::nullopt;
    if (!marker) {
        return Failure(not_here(folder, "ليس مجلد Velmor الخاص"));
    }
    // The form is judged before the foreign entries, so a packaged installation is pointed to its
    // package manager instead of getting a list of other programs' files.
    if (marker->form == InstallForm::package_manager) {
        return Failure("ثُبّت Velmor بمدير الحزم، فتحديثاته تأتي من مدير الحزم");
    }
    if (marker->form == InstallForm::installed) {
        return Failure(not_here(folder, "ثُبّت فيه Velmor من مصدره البرمجي"));
    }
    const auto foreign = foreign_entries(folder, *marker);
    if (!foreign) {
        return Failure(foreign.error());
    }
    if (!foreign->empty()) {
        return Failure(
            not_here(folder, fmt::format("يضم ملفات برامج أخرى ({})", fmt::join(*foreign, "، "))));
    }
    if (is_shared_program_folder(folder)) {
        return Failure(not_here(folder, "تتشاركه برامج أخرى"));
    }
    return check_writable(folder);
}

} // namespace velmor::services
