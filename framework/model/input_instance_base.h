// The current value of one input in one graph instance. Every kind follows
// one rule: a change of value marks dirty every output that the input
// alters, and nothing else; a call that leaves the value as it was marks
// nothing. The renderer asks each instance whether it changed since the last
// run (consumeChange) and sends only changed inputs to the engine.
//
// Instances are made by their description (InputDescBase::makeInstance) with
// the framework allocator and destroyed by the graph instance.
#pragma once

#include "framework/model/input_desc_base.h"

#include <cstdint>

namespace Korvane {

class GraphInstance;

class InputInstanceBase {
public:
    InputInstanceBase(const InputDescBase* desc, GraphInstance* parent);
    InputInstanceBase(const InputInstanceBase&) = delete;
    InputInstanceBase& operator=(const InputInstanceBase&) = delete;

    // Sets the description's default, marking the altered outputs dirty
    // when the value changes.
    virtual void restoreDefault() = 0;
    virtual bool differsFromDefault() const = 0;
    virtual ~InputInstanceBase();
    // Whether the value changed since the renderer last took it. Numerical
    // inputs compare their value bytes with `previous` (the value the
    // renderer last sent); the other kinds ignore it and clear their flags.
    virtual bool consumeChange(const void* previous) = 0;

    const InputDescBase* desc() const { return desc_; }
    GraphInstance* parent() const { return parent_; }

    // Components of the value type, with 1 (not 0) for the types without
    // components (image, string).
    std::uint32_t componentCount() const;

    // Marks dirty, in the description's order, every output of the parent
    // graph instance whose uid is in the description's altered outputs (and
    // the outputs that depend on it).
    void markOutputsDirty() const;

    // True for an empty visibility expression; otherwise the expression
    // evaluated against the current values of the graph's inputs (failures
    // of any kind evaluate as visible).
    bool evalVisibility() const;

    // The renderer sends the input with the next run when this is set even
    // if the value did not change; the framework itself never sets it.
    bool forceResend() const { return forceResend_; }
    void setForceResend(bool resend) { forceResend_ = resend; }
    // Copied from the description: the identifier starts with "$".
    bool dollarIdentifier() const { return dollarIdentifier_; }

private:
    const InputDescBase* desc_;
    GraphInstance* parent_;
    bool forceResend_ = false;
    bool dollarIdentifier_;
};

} // namespace Korvane
