/*
 * Implements what all input kinds share: a change of value travels from the description's list of
 * altered uids through the parent graph instance to its outputs, and visibility is parsed afresh
 * on each query.
 */
#include "framework/model/input_instance_base.h"

#include "framework/model/graph_instance.h"
#include "framework/model/output_instance.h"
#include "framework/model/visible_if.h"

#include <algorithm>

namespace Korvane {

// A null desc is tolerated only here; componentCount and evalVisibility dereference it unchecked.
InputInstanceBase::InputInstanceBase(const InputDescBase* desc, GraphInstance* parent)
    : desc_(desc), parent_(parent), dollarIdentifier_(desc != nullptr && desc->dollarIdentifier)
{
}

InputInstanceBase::~InputInstanceBase() = default;

std::uint32_t InputInstanceBase::componentCount() const
{
    return std::max<std::uint32_t>(1, Korvane::componentCount(static_cast<std::uint32_t>(desc_->valueType)));
}

void InputInstanceBase::markOutputsDirty() const
{
    // An instance without a graph has no outputs to mark.
    if (parent_ == nullptr) {
        return;
    }
    for (std::uint32_t uid : desc_->alteredOutputs) {
        // A uid that the parent does not know is skipped, and the rest are still marked.
        if (OutputInstance* output = parent_->outputByUid(uid)) {
            output->markDirty();
        }
    }
}

bool InputInstanceBase::evalVisibility() const
{
    if (desc_->visibleIf.empty()) {
        return true;
    }
    VisibleIf::DefaultFunctor functor(this);
    VisibleIf::Program program = VisibleIf::parse(desc_->visibleIf.c_str(), functor);
    return VisibleIf::evaluate(program);
}

} // namespace Korvane
