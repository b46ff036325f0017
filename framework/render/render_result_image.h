// A computed image output: the engine's texture record and the engine
// instance that made it. The result owns the texture until it is handed
// out; destroying a result that still owns it queues the texture on its
// engine instance's release queue, which gives it back to the engine on the
// render thread. The result shares that queue, so it may also be destroyed
// after its renderer (the texture is then dropped: the engine freed it with
// its context). Any thread may destroy an image result.
#pragma once

#include "framework/model/render_result.h"
#include "framework/render/engine_api.h"

#include <cstdint>
#include <memory>

namespace Korvane {

namespace Details {
class EngineInstance;
class TextureReleaseQueue;
}

class RenderResultImage final : public RenderResultBase {
public:
    static constexpr std::int32_t kType = 5;

    RenderResultImage(const EngineTextureRecord& texture, Details::EngineContextPtr parentContext,
                      Details::EngineInstance* engineInstance);
    ~RenderResultImage() override;

    bool madeByEngineInstance(std::uint32_t engineUid) const override;

    const EngineTextureRecord& texture() const { return texture_; }
    bool ownsTexture() const { return ownsTexture_ != 0; }
    // Hands the texture to the caller, who then gives it back to the engine;
    // the result queues nothing when destroyed.
    EngineTextureRecord giveUpTexture();
    Details::EngineContextPtr parentContext() const { return parentContext_; }
    // Valid only while the renderer that made the result exists.
    Details::EngineInstance* engineInstance() const { return engineInstance_; }

private:
    EngineTextureRecord texture_;
    std::uint8_t ownsTexture_ = 1;
    Details::EngineContextPtr parentContext_;
    Details::EngineInstance* engineInstance_;
    std::uint32_t engineUid_ = 0;
    std::shared_ptr<Details::TextureReleaseQueue> releaseQueue_;
};

} // namespace Korvane
