#pragma once

#include "engine/media/media_options.hpp"
#include "engine/shared/error.hpp"
#include "engine/shared/records.hpp"

#include <expected>
#include <memory>
#include <variant>

namespace velmor::manager {

using EngineResult = std::expected<engine::TransferResult, engine::EngineError>;
// The request of one start: the media engine's for hls and dash, the HTTP engine's else.
using EngineRequest = std::variant<engine::DownloadOptions, engine::MediaOptions>;

// The engine as the download job calls it; tests put a scripted engine in its place.
class Engine {
  public:
    virtual ~Engine() = default;
    virtual EngineResult http_download(engine::DownloadOptions options) const = 0;
    virtual EngineResult media_download(engine::MediaOptions options) const = 0;
};

// The download engine itself.
std::shared_ptr<const Engine> real_engine();

} // namespace velmor::manager
