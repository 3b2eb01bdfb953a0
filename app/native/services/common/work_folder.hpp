#pragma once

#include "platform/file.hpp"

#include <filesystem>

namespace velmor::services {

// A folder of passing work that is deleted with everything in it when its owner ends.
class WorkFolder {
  public:
    explicit WorkFolder(std::filesystem::path path) : path_(std::move(path)) {}
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() { (void)platform::remove_tree(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace velmor::services
