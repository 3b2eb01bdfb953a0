/*
 * Picks the path a download is written to and keeps two downloads in this process from picking the
 * same one. target_path() joins folder and name; unique_target_path() then tries that path and
 * numbered variants against the disk and a process-wide set of reserved paths. The chosen path
 * stays in the set until the NameReservation that carries it is destroyed or assigned over, which
 * covers the time before the file exists on disk.
 */
#include "engine/shared/target_path.hpp"

#include "engine/shared/companion_files.hpp"
#include "engine/shared/naming.hpp"
#include "engine/shared/utf8.hpp"
#include "platform/file.hpp"

#include <cstdint>
#include <fmt/format.h>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace velmor::engine {
namespace {

struct Reservations {
    std::mutex mutex;
    std::set<std::filesystem::path> paths;
};

Reservations& reservations() {
    static Reservations instance;
    return instance;
}

// Makes spellings of one path compare equal, so "dl/./a.txt" and "dl/a.txt" share a key. It works
// on the text alone and does not resolve symbolic links.
std::filesystem::path reservation_key(const std::filesystem::path& path) {
    return path.lexically_normal();
}

// Callers hold the reservations' mutex.
bool is_free_and_unreserved(const std::filesystem::path& path) {
    return !reservations().paths.contains(reservation_key(path)) && name_is_free(path);
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Path bytes that are not valid UTF-8 become U+FFFD, so a numbered name can differ from the
// original in more than its number.
std::string text_of(const std::filesystem::path& path) {
    const std::u8string native = path.u8string();
    return utf8::lossy(
        std::string_view(reinterpret_cast<const char*>(native.data()), native.size()));
}

// Stem "a", extension "txt" and number 2 give "a (2).txt"; without an extension the result is "a
// (2)".
std::string numbered_name(const NameParts& parts, std::uint64_t number) {
    if (parts.extension) {
        return fmt::format("{} ({}).{}", parts.stem, number, *parts.extension);
    }
    return fmt::format("{} ({})", parts.stem, number);
}

} // namespace

std::filesystem::path target_path(const std::optional<std::filesystem::path>& target,
                                  std::string_view name) {
    if (!target) {
        return path_from_utf8(name);
    }
    if (platform::is_directory(*target)) {
        return *target / path_from_utf8(name);
    }
    return *target;
}

// Clearing the source's held_ leaves one owner, so the moved-from object's destructor does not
// free the name.
NameReservation::NameReservation(NameReservation&& other) noexcept
    : path_(std::move(other.path_)), held_(std::exchange(other.held_, false)) {}

NameReservation& NameReservation::operator=(NameReservation&& other) noexcept {
    if (this != &other) {
        // The old name must be released before path_ is overwritten, because release() finds the
        // entry to erase through path_.
        release();
        path_ = std::move(other.path_);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

NameReservation::~NameReservation() {
    release();
}

void NameReservation::release() {
    if (held_) {
        const std::lock_guard lock(reservations().mutex);
        reservations().paths.erase(reservation_key(path_));
        held_ = false;
    }
}

NameReservation unique_target_path(const std::filesystem::path& path) {
    // Held from the first test to the insert; otherwise two threads could both find the same name
    // free.
    const std::lock_guard lock(reservations().mutex);
    std::filesystem::path chosen = path;
    if (!is_free_and_unreserved(path)) {
        const std::string name = text_of(path.filename());
        const NameParts parts = split_file_name(name);
        for (std::uint64_t number = 1;; ++number) {
            // Each round starts again from the original path, so numbers do not pile up as in "a
            // (1) (2).txt".
            chosen = path;
            chosen.replace_filename(path_from_utf8(numbered_name(parts, number)));
            if (is_free_and_unreserved(chosen)) {
                break;
            }
        }
    }
    reservations().paths.insert(reservation_key(chosen));
    return NameReservation(std::move(chosen));
}

} // namespace velmor::engine
