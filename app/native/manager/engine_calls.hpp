#pragma once

#include "engine/error.hpp"
#include "engine/records.hpp"

#include <expected>

namespace velmor::manager {

using EngineResult = std::expected<engine::TransferResult, engine::EngineError>;

// The engine as the download job calls it; tests put a scripted engine in its place.
class Engine {
  public:
    virtual ~Engine() = default;
    virtual EngineResult http_download(engine::DownloadOptions options) const = 0;
};

} // namespace velmor::manager
