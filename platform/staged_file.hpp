#pragma once

#include "platform/file.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::platform {

// An atomic replace of a file in two steps, so that several can be staged at once and
// installed one after the other: staging writes and syncs the new content into a file
// that has no name yet; installing names it `path` + ".tmp", renames that over `path` and
// syncs the folder.
class StagedFile {
  public:
    static StagedFile stage(const std::filesystem::path& path, std::string_view data,
                            unsigned permissions);

    // Fails, leaving `path` as it was, when staging failed or a step of the install does.
    std::expected<void, OsError> install() const;

  private:
    StagedFile(std::filesystem::path path, std::expected<File, OsError> file)
        : path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path path_;
    std::expected<File, OsError> file_;
    // Where the folder cannot hold an unnamed file, the data is written at install instead.
    std::string data_;
    unsigned permissions_ = 0;
};

} // namespace velmor::platform
