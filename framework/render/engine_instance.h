// One loaded engine library as one renderer uses it: the resolved entry
// points with the engine's version record, the engine context and the
// handle of the binary in use, the two buffers the binaries live in, the
// linker set-up and session for the engine's platform, the hardware budget,
// the uid translation of the graph being linked and the queue of engine
// textures waiting to go back to the engine.
//
// Threads: the render thread rebuilds, calls the engine and flushes the
// texture queue; the caller's thread stops the computation, changes the
// budget and restores the graphics states under the instance lock, which
// also guards the handle, the context pointer and the budget the render
// thread reads; any thread may queue a texture (the queue has its own
// lock). The two locks are never held together.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/base/sync.h"
#include "framework/render/engine_api_table.h"
#include "framework/render/engine_context.h"
#include "framework/render/render_budget.h"
#include "framework/render/texture_release_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct LinkerSetup;
class LinkSession;

namespace Korvane {
class RenderCallbacks;
}

namespace Korvane::Details {

class GraphState;
class RelinkContext;
struct OutputBinding;

// Numbers the engine instances of the process (0 at load): instance n gets
// n | 0x80000000.
extern std::uint32_t engineInstanceUidCounter;

class EngineInstance {
public:
    // Loads the module's entry points (none without a module) and, when
    // they loaded, sets up the linker for the engine's platform.
    EngineInstance(const RenderBudget& budget, HMODULE module);
    // Frees the linker, drops queued textures without calling the engine and
    // releases a context still present. The handle was released by the
    // render loop before.
    ~EngineInstance();
    EngineInstance(const EngineInstance&) = delete;
    EngineInstance& operator=(const EngineInstance&) = delete;

    std::uint32_t uid() const { return uid_; }
    const EngineApiTable& api() const { return api_; }
    const EngineVersionRecord& version() const { return api_.version(); }

    // Sets up the linker and one link session for the engine's platform;
    // uid collisions of the session reach the current relink context.
    void initLinker();
    // A new context with its callbacks registered (output ready, job
    // finished, image lock and unlock, the cache item event when the global
    // hooks ask for it, allocation and release); `callbacks` may describe
    // the platform first.
    UniquePtr<EngineContext> createContext(RenderCallbacks* callbacks);
    bool hasContext() const { return context_ != nullptr; }
    EngineContextPtr engineContext() const { return context_ ? context_->engineContext : nullptr; }

    // Any thread: the texture goes back to the engine with the next flush.
    void queueTextureRelease(const EngineTextureRecord& texture);
    // The queue image results put their textures in; it outlives this
    // instance while a result holds it.
    const std::shared_ptr<TextureReleaseQueue>& releaseQueue() const { return releaseQueue_; }
    // Render thread: gives every queued texture back, when a context exists.
    void flushTextureReleases();
    std::uint64_t queuedTextureCount();
    // Render thread: releases the handle, flushes the textures, releases the
    // context.
    void releaseEngine();

    // Caller thread, under the instance lock: a new budget for the engine;
    // true when the engine needs no new computation for it.
    bool applyBudget(const RenderBudget& budget);
    // Caller thread, under the instance lock: stops the engine's computation.
    void stopComputation();
    // The number of stops made on a handle so far: a start during which it
    // changed may have been interrupted.
    std::uint64_t stopCount() const { return stops_.load(); }
    void restoreGraphicsStates();
    // The engine's answer to flushing its pending work.
    std::uint32_t flushHandle();
    // After the render loop released the engine: a new module (the previous
    // entry points stay when it does not load, none for a null module) and a
    // linker set up for it. True when the entry points loaded.
    bool replaceModule(HMODULE module);

    // Render thread: links every state of the set (ascending by state uid)
    // into one binary, makes a handle on it that takes over the old one's
    // cache, and binds every input and output to its engine index. The
    // callbacks describe the platform when a context must be made first.
    bool rebuildBinary(RenderCallbacks* callbacks, const Vector<std::shared_ptr<GraphState>>& states);
    void bindEngineIndices(const Vector<std::shared_ptr<GraphState>>& states);
    EngineHandlePtr handle() const { return handle_; }
    // The buffer holding the live handle's binary (0 A, 1 B, -1 none yet).
    int liveBuffer() const { return liveBuffer_; }
    const Vector<std::uint8_t>& binaryBuffer(int which) const { return which == 0 ? bufferA_ : bufferB_; }

    LinkSession* linkSession() const { return session_; }
    // The relink context that uid collisions are written to while a graph is
    // pushed into the link session.
    void setRelinkContext(RelinkContext* context) { relinkContext_ = context; }
    // Forwards a rename to the current relink context; null without one.
    std::uint32_t* renameUid(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid);

    // Engine callbacks 2, 4, 5, 6, 9, 10 and 11, and linker callback 4.
    static void onOutputReady(EngineHandlePtr handle, std::uint32_t outputIndex, void* userData);
    static void onPassFinished(void* unread, void* userData);
    static void* onEngineAlloc(std::uint64_t size, std::uint64_t alignment);
    static void onEngineFree(void* memory);
    static void onInputImageLock(void*, void*, void*, const EngineTextureDescription** texture);
    static void onInputImageUnlock(void*, void*, void*, const EngineTextureDescription* texture);
    static void onCacheItem(void* const* owner, std::uint32_t flags, std::uint32_t itemId, void* data,
                            std::uint64_t size);
    static bool onUidCollision(LinkSession* session, std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid);

private:
    void destroyLinker();
    // Chooses, configures or derives one output of the graph being linked.
    void chooseOutput(RelinkContext& context, OutputBinding& binding);

    std::uint32_t uid_;
    EngineApiTable api_;
    UniquePtr<EngineContext> context_;
    Vector<std::uint8_t> bufferA_;
    Vector<std::uint8_t> bufferB_;
    const void* cacheMap_ = nullptr;
    EngineHandlePtr handle_ = nullptr;
    int liveBuffer_ = -1;
    Sync::critical_section instanceLock_;
    LinkerSetup* setup_ = nullptr;
    LinkSession* session_ = nullptr;
    HardwareBudget budget_;
    RelinkContext* relinkContext_ = nullptr;
    std::shared_ptr<TextureReleaseQueue> releaseQueue_;
    std::uint64_t maxNodeSize_;
    std::atomic<std::uint64_t> stops_{0};
};

} // namespace Korvane::Details
