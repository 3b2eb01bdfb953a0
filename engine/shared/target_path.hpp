#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmor::engine {

// Where a download named `name` goes: inside `target` when it is an existing folder,
// `target` itself when it is anything else, the bare name when there is no target.
std::filesystem::path target_path(const std::optional<std::filesystem::path>& target,
                                  std::string_view name);

// A path handed out by unique_target_path. While it is held no other call in this
// process gets the same path; it is released when the owner ends.
class NameReservation {
  public:
    NameReservation() = default;
    NameReservation(NameReservation&& other) noexcept;
    NameReservation& operator=(NameReservation&& other) noexcept;
    NameReservation(const NameReservation&) = delete;
    NameReservation& operator=(const NameReservation&) = delete;
    ~NameReservation();

    const std::filesystem::path& path() const { return path_; }

  private:
    friend NameReservation unique_target_path(const std::filesystem::path& path);
    explicit NameReservation(std::filesystem::path path) : path_(std::move(path)), held_(true) {}
    void release();

    std::filesystem::path path_;
    bool held_ = false;
};

// `path` when its name is free and not held by another download, else the first free
// "stem (n).ext" beside it; the result stays reserved while the reservation lives.
NameReservation unique_target_path(const std::filesystem::path& path);

} // namespace velmor::engine
