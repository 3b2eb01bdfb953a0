/*
 * Gives the Engine interface its real form: each call moves its options on to the engine function
 * of the same name and hands back that result unchanged. The object keeps no state of its own.
 */
#include "app/native/manager/engine_calls.hpp"

#include "engine/http/http_download.hpp"
#include "engine/media/media_download.hpp"

namespace velmor::manager {
namespace {

class RealEngine final : public Engine {
  public:
    EngineResult http_download(engine::DownloadOptions options) const override {
        return engine::http_download(std::move(options));
    }
    EngineResult media_download(engine::MediaOptions options) const override {
        return engine::media_download(std::move(options));
    }
};

} // namespace

std::shared_ptr<const Engine> real_engine() {
    return std::make_shared<RealEngine>();
}

} // namespace velmor::manager
