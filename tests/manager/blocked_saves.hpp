#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace velmor::testing {

// Makes every save of downloads.json in a data folder fail, also as root: the temporary
// name of the file is taken by a folder that is not empty, which a save never removes.
class BlockedSaves {
  public:
    static constexpr std::string_view cause = "File exists (os error 17)";

    explicit BlockedSaves(const std::filesystem::path& data_dir)
        : obstacle_(data_dir / "downloads.json.tmp") {
        block();
    }
    ~BlockedSaves() { lift(); }
    BlockedSaves(const BlockedSaves&) = delete;
    BlockedSaves& operator=(const BlockedSaves&) = delete;

    // Neither throws: a save may hold the name for a moment. Says whether the obstacle is
    // in place.
    bool block() {
        std::error_code ignored;
        std::filesystem::create_directories(obstacle_ / "in-the-way", ignored);
        return std::filesystem::is_directory(obstacle_ / "in-the-way", ignored);
    }
    void lift() {
        std::error_code ignored;
        std::filesystem::remove_all(obstacle_, ignored);
    }

  private:
    std::filesystem::path obstacle_;
};

} // namespace velmor::testing
