/*
 * Holds one engine texture until a caller takes it or the result is destroyed, when an ownership
 * flag decides whether the record goes to the release queue.
 */
#include "framework/render/render_result_image.h"

#include "framework/render/engine_instance.h"

namespace Korvane {

RenderResultImage::RenderResultImage(const EngineTextureRecord& texture, Details::EngineContextPtr parentContext,
                                     Details::EngineInstance* engineInstance)
    : RenderResultBase(kType), texture_(texture), parentContext_(parentContext), engineInstance_(engineInstance)
{
    // Uid and queue are copied now so that the later check and the destructor need not follow the
    // instance pointer, which can outlive its target.
    if (engineInstance != nullptr) {
        engineUid_ = engineInstance->uid();
        releaseQueue_ = engineInstance->releaseQueue();
    }
}

RenderResultImage::~RenderResultImage()
{
    if (ownsTexture_ != 0 && releaseQueue_) {
        releaseQueue_->push(texture_);
    }
}

bool RenderResultImage::madeByEngineInstance(std::uint32_t engineUid) const
{
    return engineInstance_ != nullptr && engineUid_ == engineUid;
}

EngineTextureRecord RenderResultImage::giveUpTexture()
{
    ownsTexture_ = 0;
    return texture_;
}

} // namespace Korvane
