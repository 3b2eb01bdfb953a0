#pragma once

#include "engine/shared/records.hpp"

#include <mutex>
#include <vector>

namespace velmor::engine {

// Progress reports of one download, safe to read while it runs.
class ReportLog {
  public:
    ProgressCallback callback() {
        return [this](const EngineProgress& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
        };
    }
    std::vector<EngineProgress> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<EngineProgress> reports_;
};

} // namespace velmor::engine
