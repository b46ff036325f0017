/*
 * Gives the result base its destructor and its default engine answer.
 */
#include "framework/model/render_result.h"

namespace Korvane {

RenderResultBase::~RenderResultBase() = default;

bool RenderResultBase::madeByEngineInstance(std::uint32_t) const { return false; }

} // namespace Korvane
