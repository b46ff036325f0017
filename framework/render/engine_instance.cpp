/*
 * Runs the lifetime of one engine instance: it loads the entry points, sets up the linker session,
 * creates the engine context, hands textures back and receives the engine's callbacks. The
 * callbacks have no object of their own and find their instance through user data: the job
 * listener of a submission, the pointer set on the handle or the one set on the link session. The
 * binary rebuild works on the same members, and instanceLock_ guards the handle, context and
 * budget where another thread may touch them. Released textures wait in a queue until a flush
 * finds an engine context.
 */
#include "framework/render/engine_instance.h"

#include "framework/model/input_image_token.h"
#include "framework/model/relink_context.h"
#include "framework/render/engine_job_listener.h"
#include "framework/render/hardware_budget.h"
#include "framework/render/render_callbacks.h"
#include "framework/render/render_result_image.h"
#include "framework/render/render_result_numerical.h"
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/linker.h"

#include <cstring>

namespace Korvane::Details {

std::uint32_t engineInstanceUidCounter = 0;

namespace {

// The linker API version the engine instance sets its linker up with.
constexpr std::uint32_t kLinkerApiVersion = 0x10003;
// The input image token sits one pointer 56 bytes after the start of the
// texture description the engine was given.
constexpr std::size_t kTokenOffset = 56;

// The pointer lies beyond the 16-byte description itself, so this holds only for a description
// embedded in a larger object that keeps its token there. Each input texture handed to the engine
// must therefore come from such an object.
InputImageToken* tokenOf(const EngineTextureDescription* texture)
{
    InputImageToken* token;
    std::memcpy(&token, reinterpret_cast<const std::uint8_t*>(texture) + kTokenOffset, sizeof token);
    return token;
}

// The code generators go into the linker once per process, before the
// first link of any engine instance: links for CPU engines then carry
// machine code, those for GPU engines their shaders.
void installCodeGenerators()
{
    // A function-local static is initialised exactly once even when threads race, and later calls
    // pass straight through; the lambda only gives it an initialiser to run.
    static const bool installed = [] {
        installAllCodeGenDrivers();
        return true;
    }();
    (void)installed;
}

// The cast drops the signature, so the compiler cannot tell whether a function fits the type id it
// is registered under; each pair has to match the callback shapes of the engine API.
template <class F>
EngineCallbackFn asCallback(F function)
{
    return reinterpret_cast<EngineCallbackFn>(function);
}

} // namespace

// The release goes through the owner's entry table, so a context must be destroyed while its
// instance and that table still exist.
EngineContext::~EngineContext()
{
    if (engineContext != nullptr && engineInstance != nullptr && engineInstance->api().loaded()) {
        engineInstance->api().call<kContextRelease>(engineContext);
    }
}

// The top bit is set in every uid: the first instance gets 1 | 0x80000000 = 0x80000001. Without a
// usable module no linker session is made, and rebuildBinary then returns before doing any work.
EngineInstance::EngineInstance(const RenderBudget& budget, HMODULE module)
    : uid_(++engineInstanceUidCounter | 0x80000000u), budget_(makeHardwareBudget(budget)),
      releaseQueue_(makeShared<TextureReleaseQueue>()), maxNodeSize_(budget.maxNodeSize)
{
    if (module != nullptr) {
        api_.load(module);
    }
    if (api_.loaded()) {
        initLinker();
    }
}

EngineInstance::~EngineInstance()
{
    destroyLinker();
    releaseQueue_->close(); // the engine gets nothing back any more
    // Reset in the body, while api_ is still alive for the release call in the context's
    // destructor.
    context_.reset();
}

void EngineInstance::destroyLinker()
{
    // The session was created from the setup, so it goes first. Nulling both pointers lets this
    // run again, as it does when a module is replaced and the instance later destroyed.
    if (session_ != nullptr) {
        linkSessionDestroy(session_);
        session_ = nullptr;
    }
    if (setup_ != nullptr) {
        linkerSetupDestroy(setup_);
        setup_ = nullptr;
    }
}

void EngineInstance::initLinker()
{
    EngineVersionRecord version;
    std::memset(&version, 0, sizeof version);
    api_.call<kGetCurrentVersion>(&version, kEngineApiVersion);
    installCodeGenerators();
    linkerSetupCreate(&setup_, kLinkerApiVersion, version.platformId);
    // The built-in inputs get new uids on collision like any other input, so
    // every graph keeps its own.
    linkerSetupSetOption(setup_, LINKER_OPT_SHARED_BUILTINS, 0);
    // The options and the callback are put on the setup before the session is created from it; the
    // session's user data then leads onUidCollision back to this instance.
    linkerSetupSetCallback(setup_, LINKER_CB_UID_COLLISION, &EngineInstance::onUidCollision);
    linkSessionCreate(&session_, setup_);
    linkSessionSetUserData(session_, this);
}

// Null means the allocation failed. A context whose engineContext is null means that no engine is
// loaded or that it made none; callers have to test both.
UniquePtr<EngineContext> EngineInstance::createContext(RenderCallbacks* callbacks)
{
    UniquePtr<EngineContext> context(newObject<EngineContext>(this));
    if (!context || !api_.loaded()) {
        return context;
    }
    EnginePlatformDescription platform;
    std::memset(&platform, 0, sizeof platform);
    if (callbacks != nullptr) {
        callbacks->describePlatform(version().platformId, platform);
    }
    api_.call<kContextInit>(&context->engineContext, &platform, kEngineApiVersion, version().contextParameter);
    // The out pointer decides, not the returned code: callbacks are registered only on a context
    // that exists.
    if (context->engineContext == nullptr) {
        return context;
    }
    const auto set = [&](std::uint32_t type, EngineCallbackFn function) {
        api_.call<kContextSetCallback>(context->engineContext, type, function);
    };
    set(kCallbackOutputReady, asCallback(&EngineInstance::onOutputReady));
    set(kCallbackJobFinished, asCallback(&EngineInstance::onPassFinished));
    set(kCallbackInputImageLock, asCallback(&EngineInstance::onInputImageLock));
    set(kCallbackInputImageUnlock, asCallback(&EngineInstance::onInputImageUnlock));
    // The feature bit is read once for each context, so enabling it later has no effect until a
    // new context is created.
    if ((GlobalCallbacks::installed()->enabledFeatures() & 1) != 0) {
        set(kCallbackCacheItem, asCallback(&EngineInstance::onCacheItem));
    }
    set(kCallbackAllocate, asCallback(&EngineInstance::onEngineAlloc));
    set(kCallbackRelease, asCallback(&EngineInstance::onEngineFree));
    return context;
}

void EngineInstance::queueTextureRelease(const EngineTextureRecord& texture) { releaseQueue_->push(texture); }

void EngineInstance::flushTextureReleases()
{
    // Without an engine context the queue is left untouched, and its textures wait for a later
    // flush.
    const EngineContextPtr context = engineContext();
    if (context == nullptr) {
        return;
    }
    releaseQueue_->flush([&](EngineTextureRecord& texture) { api_.call<kContextTextureRelease>(context, &texture); });
}

std::uint64_t EngineInstance::queuedTextureCount() { return releaseQueue_->size(); }

// The order matters: the handle goes first, then the queued textures while the context they are
// returned through still exists, and the context last.
void EngineInstance::releaseEngine()
{
    if (handle_ != nullptr) {
        api_.call<kHandleRelease>(handle_);
        Sync::scoped_lock lock(instanceLock_);
        handle_ = nullptr;
    }
    flushTextureReleases();
    // Declared outside the locked block, so the engine's release call runs at the end of the
    // function, after the lock is gone.
    UniquePtr<EngineContext> context;
    {
        Sync::scoped_lock lock(instanceLock_); // a graphics state restore may be reading it
        context = std::move(context_);
    }
}

// Returns false when the engine needs a new computation under the new budget. Without a handle the
// state stays 0 and the answer is true.
bool EngineInstance::applyBudget(const RenderBudget& budget)
{
    Sync::scoped_lock lock(instanceLock_);
    budget_ = makeHardwareBudget(budget);
    std::uint32_t state = 0;
    if (handle_ != nullptr) {
        api_.call<kHandleSwitchHard>(handle_, 1u, &budget_, 0u, 0u);
        // Asked after the switch, so that the state reflects the new budget.
        api_.call<kHandleGetState>(handle_, 0u, &state);
    }
    if (budget.maxNodeSize != maxNodeSize_) {
        // Also before the first handle: the engine takes it for the next one.
        maxNodeSize_ = budget.maxNodeSize;
        const auto nodeSize = static_cast<std::uint32_t>(maxNodeSize_);
        if (api_.loaded()) {
            api_.call<kHandleSetMaxNodeSize>(handle_, nodeSize, nodeSize);
        }
    }
    // A state of 8 or 12 has the bit set and gives false; a state of 4 gives true.
    return (state & kEngineStateNeedsCompute) == 0;
}

void EngineInstance::stopComputation()
{
    // rebuildBinary swaps and releases the old handle under this lock, so it cannot do so between
    // the test and the stop call.
    Sync::scoped_lock lock(instanceLock_);
    if (handle_ != nullptr) {
        stops_.fetch_add(1); // counted first: the start it ends may return before the call does
        api_.call<kHandleStop>(handle_, 1u);
    }
}

void EngineInstance::restoreGraphicsStates()
{
    // Held over the call, so that releaseEngine cannot move the context away between the test and
    // its use.
    Sync::scoped_lock lock(instanceLock_);
    if (engineContext() != nullptr) {
        api_.call<kContextRestoreStates>(engineContext());
    }
}

std::uint32_t EngineInstance::flushHandle() { return handle_ != nullptr ? api_.call<kHandleFlush>(handle_) : 0; }

// Release the engine first: a live handle reads one of the buffers cleared here. With liveBuffer_
// at -1 the next rebuild writes to bufferA_, and the old cache map is dropped along with the
// session that made it.
bool EngineInstance::replaceModule(HMODULE module)
{
    destroyLinker();
    bufferA_.clear();
    bufferB_.clear();
    liveBuffer_ = -1;
    cacheMap_ = nullptr;
    const bool loaded = api_.load(module);
    // Tests the table, not the load result: a refused module leaves the earlier entry points in
    // place, so the linker is set up again for them although false is returned. A null module
    // empties the table and leaves no session.
    if (api_.loaded()) {
        initLinker();
    }
    return loaded;
}

std::uint32_t* EngineInstance::renameUid(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
{
    // A relink context is set only while rebuildBinary feeds one graph state into the link; a
    // rename reported at another time finds no binding and yields null.
    return relinkContext_ != nullptr ? relinkContext_->renameUid(kind, oldUid, newUid) : nullptr;
}

void EngineInstance::onOutputReady(EngineHandlePtr handle, std::uint32_t outputIndex, void* userData)
{
    // Reports of the hint re-sends carry no listener, and a listener answers
    // only for the indices its last submission requested: anything else is
    // not fetched, so the engine hands out nothing that nobody would release.
    auto* listener = static_cast<EngineJobListener*>(userData);
    std::uint32_t valueType = 0;
    if (listener == nullptr || !listener->outputType(outputIndex, valueType) || listener->engineInstance() == nullptr) {
        return;
    }
    EngineInstance& engine = *listener->engineInstance();
    RenderResultBase* result = nullptr;
    if (valueType == static_cast<std::uint32_t>(RenderResultImage::kType)) {
        EngineTextureRecord texture;
        std::memset(&texture, 0, sizeof texture);
        texture.contextParameter = engine.version().contextParameter;
        engine.api_.call<kHandleGetOutputs>(handle, kEngineOutputImage, outputIndex, 1u, &texture);
        // The parent is taken from the handle that computed the texture, not from the instance's
        // current context.
        EngineContextPtr parent = engine.api_.call<kHandleGetParentContext>(handle);
        result = newObject<RenderResultImage>(texture, parent, &engine);
        if (result == nullptr && texture.texture.pixels != nullptr) {
            engine.queueTextureRelease(texture); // no result to own it: straight back to the engine
        }
    } else {
        // Numbers arrive as raw bytes, zeroed beforehand, and the value type decides how they are
        // read.
        std::uint8_t value[16] = {};
        engine.api_.call<kHandleGetOutputs>(handle, kEngineOutputValue, outputIndex, 1u, value);
        result = makeNumericalResult(static_cast<std::int32_t>(valueType), value);
    }
    // The result is null when it could not be allocated, so the listener has to accept that.
    listener->outputReady(outputIndex, result);
}

void EngineInstance::onPassFinished(void*, void* userData)
{
    if (userData != nullptr) {
        static_cast<EngineJobListener*>(userData)->passFinished();
    }
}

void* EngineInstance::onEngineAlloc(std::uint64_t size, std::uint64_t alignment)
{
    // Memory from here must come back through onEngineFree, which uses the matching aligned
    // release.
    return allocateAligned(size, alignment);
}

void EngineInstance::onEngineFree(void* memory) { releaseAligned(memory); }

// Here the engine passes the address of the description pointer, in the unlock the pointer itself,
// hence the extra null test and dereference.
void EngineInstance::onInputImageLock(void*, void*, void*, const EngineTextureDescription** texture)
{
    if (texture != nullptr && *texture != nullptr) {
        tokenOf(*texture)->lock();
    }
}

void EngineInstance::onInputImageUnlock(void*, void*, void*, const EngineTextureDescription* texture)
{
    if (texture != nullptr) {
        tokenOf(texture)->unlock();
    }
}

void EngineInstance::onCacheItem(void* const* owner, std::uint32_t flags, std::uint32_t itemId, void* data,
                                 std::uint64_t size)
{
    if (owner == nullptr || *owner == nullptr) {
        return;
    }
    const auto* engine = static_cast<const EngineInstance*>(*owner);
    // The instance uid fills the upper half, so equal item ids of two instances stay apart: uid
    // 0x80000001 with item 5 gives 0x8000000100000005.
    const std::uint64_t key = (std::uint64_t{engine->uid_} << 32) | itemId;
    GlobalCallbacks* hooks = GlobalCallbacks::installed();
    const auto address = reinterpret_cast<std::uint64_t>(data);
    // Bit 1 wins over bit 2, while bit 4 is tested on its own: flags 3 makes only the first call,
    // flags 5 the first and then the last.
    if ((flags & 1) != 0) {
        hooks->onEngineItemFlag1(key, address, size);
    } else if ((flags & 2) != 0) {
        hooks->onEngineItemFlag2(key, address, size);
    }
    if ((flags & 4) != 0) {
        hooks->onEngineItemFlag4(key);
    }
}

bool EngineInstance::onUidCollision(LinkSession* session, std::uint32_t kind, std::uint32_t oldUid,
                                    std::uint32_t newUid)
{
    void* userData = nullptr;
    linkSessionGetUserData(session, &userData);
    if (userData != nullptr) {
        static_cast<EngineInstance*>(userData)->renameUid(kind, oldUid, newUid);
    }
    // True is returned whether or not a binding took the new uid.
    return true;
}

} // namespace Korvane::Details
