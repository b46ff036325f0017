// The engine binary rebuild of an engine instance: every graph state of a
// batch linked into one binary, a new handle made on it that takes over the
// old handle's cache, and every binding bound to its index in the new handle.
#include "framework/model/link_data.h"
#include "framework/model/relink_context.h"
#include "framework/render/engine_instance.h"
#include "framework/render/graph_state.h"
#include "framework/render/output_link_plan.h"
#include "linker/linker.h"

#include <algorithm>
#include <cstring>

namespace Korvane::Details {

namespace {

// An unsigned 32-bit uid and what it belongs to, for the index binding.
template <class T>
struct UidPair {
    std::uint32_t uid;
    T item;
};

// Whether the link renamed the binding's uid after a collision.
template <class Binding>
bool renamed(const Binding& binding)
{
    return binding.translatedUid != binding.initialUid;
}

// Binds each binding to the engine index of the same uid; an engine uid
// matches at most one binding, the first in (uid, renamed first, address)
// order. A renamed binding comes before the unrenamed ones of its uid: the
// linker gives a colliding input or output a uid no source had used, so a
// binding that still holds that uid as its own is one the link never saw
// (an input the description lists and the assembly lacks), and must not
// take the renamed one's engine index.
template <class Binding>
void matchIndices(Vector<UidPair<std::int32_t>>& engine, Vector<UidPair<Binding*>>& bindings)
{
    std::sort(engine.begin(), engine.end(), [](const auto& a, const auto& b) {
        return a.uid != b.uid ? a.uid < b.uid : a.item < b.item;
    });
    std::sort(bindings.begin(), bindings.end(), [](const auto& a, const auto& b) {
        if (a.uid != b.uid) {
            return a.uid < b.uid;
        }
        if (renamed(*a.item) != renamed(*b.item)) {
            return renamed(*a.item);
        }
        return std::less<Binding*>()(a.item, b.item);
    });
    auto next = engine.begin();
    for (const auto& binding : bindings) {
        while (next != engine.end() && next->uid < binding.uid) {
            ++next;
        }
        if (next != engine.end() && next->uid == binding.uid) {
            binding.item->engineIndex = next->item;
            ++next;
        }
    }
}

} // namespace

void EngineInstance::chooseOutput(RelinkContext& context, OutputBinding& binding)
{
    binding.requested = 0;
    OutputLinkPlan plan = planOutputLink(binding, context);
    if (plan.action == OutputLinkPlan::kDerive) {
        linkSessionDeriveOutput(session_, &binding.translatedUid, &plan.derivation);
        return;
    }
    if (linkSessionChooseOutputs(session_, 1, binding.translatedUid) == LinkResult::kOk &&
        plan.action == OutputLinkPlan::kConfigure) {
        linkSessionConfigureOutput(session_, binding.translatedUid, plan.format, plan.mipmaps);
    }
}

bool EngineInstance::rebuildBinary(RenderCallbacks* callbacks, const Vector<SharedGraphState>& states)
{
    if (session_ == nullptr || !api_.loaded()) {
        return true; // no engine: the runs finish without results
    }
    linkSessionChooseOutputs(session_, 2, 0);
    for (const SharedGraphState& state : states) {
        if (!state->bindings) {
            continue;
        }
        RelinkContext context(session_, state->bindings.get(), state->uid);
        state->bindings->resetTranslations();
        relinkContext_ = &context;
        if (state->linkData) {
            state->linkData->pushTo(context);
        }
        for (OutputBinding& binding : state->bindings->outputs) {
            chooseOutput(context, binding);
        }
        relinkContext_ = nullptr; // the context lives on this stack frame only
    }

    // The live handle reads one buffer; the new binary always goes into the
    // other, also after a handle that could not be made.
    const int target = liveBuffer_ == 0 ? 1 : 0;
    Vector<std::uint8_t>& buffer = target == 0 ? bufferA_ : bufferB_;
    const void* bytes = nullptr;
    std::uint64_t size = 0;
    buffer.clear();
    if (linkSessionBuild(session_, &bytes, &size) == LinkResult::kOk && bytes != nullptr) {
        const auto* first = static_cast<const std::uint8_t*>(bytes);
        buffer.assign(first, first + size);
    }
    const void* previousMap = cacheMap_;
    linkSessionMakeCacheMap(session_, &cacheMap_, nullptr, previousMap);

    if (!context_) {
        UniquePtr<EngineContext> context = createContext(callbacks);
        Sync::scoped_lock lock(instanceLock_); // a graphics state restore reads it
        context_ = std::move(context);
    }
    // The caller's thread may change the budget meanwhile: read it once.
    HardwareBudget budget;
    std::uint64_t maxNodeSize = 0;
    {
        Sync::scoped_lock lock(instanceLock_);
        budget = budget_;
        maxNodeSize = maxNodeSize_;
    }
    EngineHandlePtr fresh = nullptr;
    api_.call<kHandleInit>(&fresh, engineContext(), static_cast<const void*>(buffer.data()),
                           static_cast<std::uint64_t>(buffer.size()), &budget);
    const auto nodeSize = static_cast<std::uint32_t>(maxNodeSize);
    api_.call<kHandleSetMaxNodeSize>(fresh, nodeSize, nodeSize);
    api_.call<kHandleSetUserData>(fresh, static_cast<void*>(this));
    {
        Sync::scoped_lock lock(instanceLock_);
        if (handle_ != nullptr) {
            api_.call<kHandleTransferCache>(fresh, handle_, cacheMap_);
            api_.call<kHandleRelease>(handle_);
        }
        (target == 0 ? bufferB_ : bufferA_).clear();
        handle_ = fresh;
        liveBuffer_ = target;
    }
    bindEngineIndices(states);
    return true;
}

void EngineInstance::bindEngineIndices(const Vector<SharedGraphState>& states)
{
    if (handle_ == nullptr) {
        return;
    }
    EngineHandleDescription desc;
    std::memset(&desc, 0, sizeof desc);
    api_.call<kHandleGetDesc>(handle_, &desc);
    Vector<UidPair<std::int32_t>> engineInputs, engineOutputs;
    EngineIoDescription io;
    for (std::uint32_t i = 0; i < desc.inputCount; ++i) {
        std::memset(&io, 0, sizeof io);
        api_.call<kHandleGetInputDesc>(handle_, i, &io);
        engineInputs.push_back({io.uid, static_cast<std::int32_t>(i)});
    }
    for (std::uint32_t i = 0; i < desc.outputCount; ++i) {
        std::memset(&io, 0, sizeof io);
        api_.call<kHandleGetOutputDesc>(handle_, i, &io);
        engineOutputs.push_back({io.uid, static_cast<std::int32_t>(i)});
    }
    Vector<UidPair<InputBinding*>> inputs;
    Vector<UidPair<OutputBinding*>> outputs;
    for (const SharedGraphState& state : states) {
        if (!state->bindings) {
            continue;
        }
        for (InputBinding& binding : state->bindings->inputs) {
            inputs.push_back({binding.translatedUid, &binding});
        }
        for (OutputBinding& binding : state->bindings->outputs) {
            outputs.push_back({binding.translatedUid, &binding});
        }
        state->bindings->markLinked();
    }
    matchIndices(engineInputs, inputs);
    matchIndices(engineOutputs, outputs);
}

} // namespace Korvane::Details
