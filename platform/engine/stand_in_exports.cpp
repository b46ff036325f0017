// The 27 entry points of the stand-in engine libraries, with C linkage and
// the exported names of the real engine, and the test controls. Every call
// is logged. Built several times: as the CPU and the GPU engine, and as
// test variants without one entry point or with an API level too low.
//
// Calls the engine's calling order does not allow are refused with result
// 1 and a log line "Refused <entry> ...", and change nothing: any call on a
// context or handle that was released (or never made), and a push, flush,
// start, transfer or release on a handle that is inside its start. A stop
// may come at any time; outside a start it reaches no later start.
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_binary_reader.h"
#include "platform/engine/stand_in_engine.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>

#ifndef QNT_STANDIN_API_LEVEL
// Applies only when the build sets no value of its own. quintariaGetCurrentVersionImpl reports it
// as apiLevel, so a variant with another level needs only the define.
#define QNT_STANDIN_API_LEVEL 0x1000C
#endif

using namespace StandInEngine;
namespace Api = Korvane::Details;

namespace {

StandInState& state() { return StandInState::get(); }

// The cast checks nothing: it holds only for pointers that quintariaHandleInit gave out. admit()
// therefore looks the pointer up in the live set before it casts.
StandInHandle* asHandle(void* handle) { return static_cast<StandInHandle*>(handle); }
StandInContext* asContext(void* context) { return static_cast<StandInContext*>(context); }

// Upper-case digits without padding: 0x800 gives "0x800" and 0 gives "0x0". The longest result,
// "0xFFFFFFFF", takes 11 bytes with its final 0 and fits the buffer.
std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Render-thread calls on a handle first check that its binary is intact.
StandInHandle* checked(StandInHandle* handle)
{
    // Null passes through, so log lines can be built as handleName(checked(h)) and show "h0" for a
    // null handle.
    if (handle != nullptr) {
        handle->checkBinary();
    }
    return handle;
}

// What a call may find in its handle argument.
enum class Use {
    AnyTime, // descriptions, outputs, stop, budget: also during a start
    OutsideStart, // pushes, flush, start, transfer, release
};

// Admits a call on `handle`: true with the handle (null for a null
// argument, which each entry answers as before); false, after logging the
// refusal, for a handle that is not live or is inside its start when the
// call must come outside one.
bool admit(const char* entry, void* handle, Use use, StandInHandle*& out)
{
    // Cleared first, so a refused call and a null argument both leave null here. A true result
    // does not mean there is a handle: callers still have to test theirs.
    out = nullptr;
    if (handle == nullptr) {
        return true;
    }
    // The lookup compares the pointer value only. Nothing may be read through the pointer before
    // this test, since a released handle's memory is gone; that is why this refusal names no
    // handle, while the one below can.
    if (!state().isLiveHandle(handle)) {
        state().log(std::string("Refused ") + entry + ": no live handle");
        return false;
    }
    out = asHandle(handle);
    if (use == Use::OutsideStart && out->inStart()) {
        state().log(std::string("Refused ") + entry + " " + handleName(out) + ": inside its start");
        return false;
    }
    return true;
}

// Lets null through, so that each entry logs its own line and picks its own answer:
// quintariaContextRelease answers 1 for null, quintariaContextRestoreStates answers 0.
bool admitContext(const char* entry, void* context)
{
    if (context == nullptr || state().isLiveContext(context)) {
        return true;
    }
    state().log(std::string("Refused ") + entry + ": no live context");
    return false;
}

// Reads a cache map whose size comes from its own header; false for null
// or a map that does not read back.
bool readCacheMap(const void* map, CacheMapView& view)
{
    if (map == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    // Copied out rather than read through a cast pointer, because nothing guarantees that the map
    // is aligned for 32-bit words.
    std::uint32_t header[4];
    std::memcpy(header, bytes, sizeof header);
    // Tested before the lengths below are used, as they mean nothing in another kind of data. Only
    // the upper half of the second word counts: 0x00010003 passes, 0x00020000 does not.
    if (header[0] != kCacheMapMagic || (header[1] >> 16) != 1) {
        return false;
    }
    // The 16 header bytes plus the two lengths it states: lengths of 32 and 48 give 96. The sum is
    // made in 64 bits, so two large lengths cannot wrap to a small size. No size comes with the
    // call, so the caller's pointer must lead to that many readable bytes.
    const std::uint64_t size = 16 + std::uint64_t{header[2]} + header[3];
    return CacheMapReader::read(std::span(bytes, size), view).ok();
}

} // namespace

extern "C" {

std::uint32_t quintariaGetCurrentVersionImpl(EngineVersionRecord* out, std::uint32_t apiVersion)
{
    // Logged before the null test, so a failed call shows in the log as well.
    state().log("GetCurrentVersion " + hex(apiVersion));
    if (out == nullptr) {
        return 1;
    }
    // Clears the fields that are not set below, so the caller never sees its own old bytes in
    // them.
    std::memset(out, 0, sizeof *out);
    // The one field that the test controls can change at run time. quintariaHandleInit compares
    // binaries with the same value, so what is reported here is also what is accepted there.
    out->platformId = state().platformId.load();
    out->versionMajor = 5;
    out->versionMinor = 2;
    out->versionPatch = 7;
    out->buildHash = 0x5EED1234u;
    out->contextParameter = 0x2A;
    out->apiLevel = QNT_STANDIN_API_LEVEL;
    return 0;
}

std::uint32_t quintariaContextInitImpl(void** out, const Korvane::EnginePlatformDescription*, std::uint32_t,
                                       std::uint32_t parameter)
{
    state().log("ContextInit " + hex(parameter));
    if (out == nullptr) {
        return 1;
    }
    *out = new StandInContext(parameter);
    // From here on admitContext accepts the pointer; without this step each later call on the
    // context would be refused. The caller owns the context until quintariaContextRelease.
    state().addContext(*out);
    state().liveContexts.fetch_add(1);
    return 0;
}

std::uint32_t quintariaContextRelease(void* context)
{
    if (!admitContext("ContextRelease", context)) {
        return 1;
    }
    state().log("ContextRelease");
    if (context == nullptr) {
        return 1;
    }
    // Leaves the live set before the memory goes, so a second release finds no live context
    // instead of deleting twice. Handles made on the context keep a plain pointer to it and are
    // not released here, so they should be released first.
    state().removeContext(context);
    delete asContext(context);
    state().liveContexts.fetch_sub(1);
    return 0;
}

std::uint32_t quintariaContextSetCallback(void* context, std::uint32_t type, Api::EngineCallbackFn callback)
{
    if (!admitContext("SetCallback", context)) {
        return 1;
    }
    state().log("SetCallback " + std::to_string(type));
    if (context == nullptr) {
        return 1;
    }
    asContext(context)->setCallback(type, callback);
    return 0;
}

// Only logs and answers 0; neither argument is looked at.
std::uint32_t quintariaContextMemoryFree(void*, void*)
{
    state().log("MemoryFree");
    return 0;
}

std::uint32_t quintariaContextTextureRelease(void* context, EngineTextureRecord* record)
{
    if (!admitContext("TextureRelease", context)) {
        return 1;
    }
    state().log("TextureRelease");
    // A null argument counts as a bad release. A context that is not live was already refused
    // above and leaves just its log line, without touching the counter.
    if (context == nullptr || record == nullptr) {
        state().badTextureReleases.fetch_add(1);
        return 1;
    }
    std::uint32_t tag[4];
    std::memcpy(tag, record->engineData, sizeof tag);
    // The order matters: releasePixels is the only test with an effect, so it comes last and runs
    // only for a record that carries the tag and has pixels. A record that fails earlier gives
    // nothing back.
    if (tag[0] != 0x51E7A9E5u || record->texture.pixels == nullptr ||
        !asContext(context)->releasePixels(record->texture.pixels)) {
        state().badTextureReleases.fetch_add(1);
        return 1;
    }
    // With the tag wiped and the pixels null, releasing the same record again fails the test above
    // and is counted as a bad release.
    std::memset(record->engineData, 0, sizeof record->engineData);
    record->texture.pixels = nullptr;
    state().texturesReleased.fetch_add(1);
    return 0;
}

std::uint32_t quintariaContextRestoreStates(void* context)
{
    if (!admitContext("RestoreStates", context)) {
        return 1;
    }
    state().log("RestoreStates");
    return 0;
}

// Makes a handle over the caller's bytes, which are not copied here. Later calls look at the
// binary again through checked(), so it must stay in place and unchanged until the handle is
// released. The hardware budget is ignored.
std::uint32_t quintariaHandleInit(void** out, void* context, const void* binary, std::uint64_t size,
                                  const HardwareBudget*)
{
    if (!admitContext("HandleInit", context)) {
        return 1;
    }
    if (out == nullptr || context == nullptr || binary == nullptr) {
        state().log("HandleInit refused");
        return 1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(binary);
    EngineBinaryView view;
    // The engine takes only binaries linked for its own platform.
    if (!EngineBinaryReader::read(std::span(bytes, size), view).ok() || view.platformId != state().platformId.load()) {
        state().log("HandleInit refused");
        return 1;
    }
    // The number is drawn only once the binary is accepted, so a refused call uses none up. The
    // counter is raised before it is read, so the first handle is h1 and "h0" stays free for null.
    auto* handle = new StandInHandle(asContext(context), state().nextHandleNumber(), bytes, size, std::move(view));
    state().addHandle(handle);
    state().liveHandles.fetch_add(1);
    state().log("HandleInit " + handleName(handle));
    *out = handle;
    return 0;
}

std::uint32_t quintariaHandleRelease(void* handle)
{
    StandInHandle* h = nullptr;
    if (!admit("HandleRelease", handle, Use::OutsideStart, h)) {
        return 1;
    }
    // Must come before the delete, since both the check and the name read the handle.
    state().log("HandleRelease " + handleName(checked(h)));
    if (h == nullptr) {
        return 1;
    }
    state().removeHandle(h); // waits for a stop in progress
    // Safe only after the removal: while the handle is in the live set, withLiveHandle in
    // quintariaHandleStop could still pass it to a stop on another thread.
    delete h;
    state().liveHandles.fetch_sub(1);
    return 0;
}

std::uint32_t quintariaHandlePushOutputs(void* handle, std::uint32_t flags, const std::uint32_t* indices,
                                         std::uint32_t count, void* userData)
{
    StandInHandle* h = nullptr;
    if (!admit("PushOutputs", handle, Use::OutsideStart, h)) {
        return 1;
    }
    // A push of outputs 0 and 2 on handle 3 with flags 0 and user data logs "PushOutputs h3 0x0 #0
    // #2 user". User data shows as set or null, not as an address, which would change from run to
    // run.
    std::string line = "PushOutputs " + handleName(checked(h)) + " " + hex(flags);
    // A null index list logs no indices, whatever the count says; both still go to pushOutputs as
    // given.
    for (std::uint32_t i = 0; indices != nullptr && i < count; ++i) {
        line += " #" + std::to_string(indices[i]);
    }
    line += userData != nullptr ? " user" : " null";
    state().log(line);
    return h != nullptr ? h->pushOutputs(flags, indices, count, userData) : 1;
}

std::uint32_t quintariaHandleFlush(void* handle)
{
    StandInHandle* h = nullptr;
    if (!admit("Flush", handle, Use::OutsideStart, h)) {
        return 1;
    }
    state().log("Flush " + handleName(checked(h)));
    if (h != nullptr) {
        // Empties the whole job queue, whatever kinds of job wait in it. A null handle skips this
        // and still gets 0, unlike in quintariaHandleStart.
        h->flush();
    }
    return 0;
}

std::uint32_t quintariaHandleStart(void* handle, std::uint32_t)
{
    StandInHandle* h = nullptr;
    if (!admit("Start", handle, Use::OutsideStart, h)) {
        return 1;
    }
    state().log("Start " + handleName(checked(h)));
    // The jobs run before this call returns. A callback that pushes, flushes or releases on the
    // same handle meanwhile is turned away by admit(), because inStart() is set.
    return h != nullptr ? h->start() : 1;
}

std::uint32_t quintariaHandleGetState(void* handle, std::uint32_t, std::uint32_t* out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetState", handle, Use::AnyTime, h)) {
        return 1;
    }
    // Leaves out checked(): this entry may run on another thread beside a start, so it keeps to
    // atomics and the log. The state is one value for the whole library, so every handle, and null
    // too, gets the same bits.
    state().log("GetState " + handleName(h));
    if (out != nullptr) {
        *out = state().stateBits.load();
    }
    return 0;
}

std::uint32_t quintariaHandleSwitchHard(void* handle, std::uint32_t, const HardwareBudget* budget, std::uint32_t,
                                        std::uint32_t)
{
    StandInHandle* h = nullptr;
    if (!admit("SwitchHard", handle, Use::AnyTime, h)) {
        return 1;
    }
    // The budget is logged and not applied. A null budget logs 0, so it looks the same as a budget
    // of 0 bytes.
    state().log("SwitchHard " + handleName(h) + " " +
                std::to_string(budget != nullptr ? budget->memoryBytes : 0));
    return 0;
}

std::uint32_t quintariaHandleStop(void* handle, std::uint32_t)
{
    if (handle == nullptr) {
        state().log("Stop h0");
        return 0;
    }
    // The caller's thread stops while the render thread may release: the
    // handle is looked up and stopped in one step.
    const bool live = state().withLiveHandle(handle, [](StandInHandle* h) {
        // Runs with objectsMutex_ held, which is what keeps the handle from being released
        // meanwhile. Nothing in here may call withLiveHandle again: the mutex is not recursive,
        // and the thread would block on itself.
        state().log("Stop " + handleName(h));
        h->stop();
    });
    if (!live) {
        state().log("Refused Stop: no live handle");
        return 1;
    }
    // Comes after the stop flag is set. Woken earlier, a start held at the gate could find the
    // flag still false and go on waiting.
    state().wakeGate();
    return 0;
}

std::uint32_t quintariaHandleGetOutputs(void* handle, std::uint32_t flags, std::uint32_t index, std::uint32_t,
                                        void* out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetOutputs", handle, Use::AnyTime, h)) {
        return 1;
    }
    // The flags are written in decimal here, while the push entries write them in hex: flags 16
    // appear as "16", not "0x10".
    state().log("GetOutputs " + handleName(checked(h)) + " " + std::to_string(flags) + " #" + std::to_string(index));
    return h != nullptr ? h->getOutput(flags, index, out) : 1;
}

std::uint32_t quintariaHandlePushSetInput(void* handle, std::uint32_t flags, std::uint32_t index,
                                          std::uint32_t valueType, const void* value, void* userData)
{
    StandInHandle* h = nullptr;
    if (!admit("PushSetInput", handle, Use::OutsideStart, h)) {
        return 1;
    }
    // The value itself is not logged, only its type: a reset of input 4 with type 0 reads
    // "PushSetInput h1 0x800 #4 type 0 null".
    state().log("PushSetInput " + handleName(checked(h)) + " " + hex(flags) + " #" + std::to_string(index) + " type " +
                std::to_string(valueType) + (userData != nullptr ? " user" : " null"));
    return h != nullptr ? h->pushInput(flags, index, valueType, value, userData) : 1;
}

std::uint32_t quintariaHandleGetDesc(void* handle, Api::EngineHandleDescription* out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetDesc", handle, Use::AnyTime, h)) {
        return 1;
    }
    state().log("GetDesc " + handleName(checked(h)));
    if (h == nullptr || out == nullptr) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    // The counts bound the indices that the two description entries below accept: 3 outputs mean
    // indices 0 to 2.
    out->outputCount = static_cast<std::uint32_t>(h->view().outputs.size());
    out->inputCount = static_cast<std::uint32_t>(h->view().inputs.size());
    return 0;
}

std::uint32_t quintariaHandleGetOutputDesc(void* handle, std::uint32_t index, Api::EngineIoDescription* out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetOutputDesc", handle, Use::AnyTime, h)) {
        return 1;
    }
    state().log("GetOutputDesc " + handleName(checked(h)) + " #" + std::to_string(index));
    // The null test has to stand before h->view(). On a refusal *out keeps what it held, so the
    // caller must go by the result.
    if (h == nullptr || out == nullptr || index >= h->view().outputs.size()) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    out->uid = h->view().outputs[index].uid;
    return 0;
}

std::uint32_t quintariaHandleGetInputDesc(void* handle, std::uint32_t index, Api::EngineIoDescription* out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetInputDesc", handle, Use::AnyTime, h)) {
        return 1;
    }
    state().log("GetInputDesc " + handleName(checked(h)) + " #" + std::to_string(index));
    // Inputs and outputs are numbered apart: index 0 here is the first input row, not the first
    // output row.
    if (h == nullptr || out == nullptr || index >= h->view().inputs.size()) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    out->uid = h->view().inputs[index].uid;
    return 0;
}

std::uint32_t quintariaHandleSyncSetLabel(void*, std::uint64_t)
{
    state().log("SyncSetLabel");
    return 0;
}

// Gives 0 whatever label was set before, since quintariaHandleSyncSetLabel keeps nothing.
std::uint32_t quintariaHandleSyncGetLabel(void*, std::uint64_t* out)
{
    state().log("SyncGetLabel");
    if (out != nullptr) {
        *out = 0;
    }
    return 0;
}

// Returns the context itself rather than a result code, so a refused handle and a null handle both
// show as null. The caller gains no ownership.
void* quintariaHandleGetParentContext(void* handle)
{
    StandInHandle* h = nullptr;
    if (!admit("GetParentContext", handle, Use::AnyTime, h)) {
        return nullptr;
    }
    state().log("GetParentContext " + handleName(checked(h)));
    return h != nullptr ? h->context() : nullptr;
}

std::uint32_t quintariaHandleTransferCache(void* newHandle, void* oldHandle, const void* cacheMap)
{
    StandInHandle* to = nullptr;
    StandInHandle* from = nullptr;
    // When the new handle is refused, the old one is not looked at, so one call logs at most one
    // refusal.
    if (!admit("TransferCache", newHandle, Use::OutsideStart, to) ||
        !admit("TransferCache", oldHandle, Use::OutsideStart, from)) {
        return 1;
    }
    CacheMapView map;
    // Read before logging, because the log line ends with the outcome: "none", "ok" or "bad".
    const bool mapRead = readCacheMap(cacheMap, map);
    state().log("TransferCache " + handleName(checked(to)) + " " + handleName(checked(from)) + " " +
                (cacheMap == nullptr ? "none" : mapRead ? "ok" : "bad"));
    if (to == nullptr || from == nullptr || to == from) {
        return 1;
    }
    // A missing or unreadable map is no failure: the call answers 0 and the new handle simply
    // takes nothing over, which only the log shows. The old handle is just read and still needs
    // its own release.
    if (mapRead) {
        to->takeOverInputs(*from, map);
    }
    return 0;
}

std::uint32_t quintariaHandleSetUserData(void* handle, void* userData)
{
    StandInHandle* h = nullptr;
    if (!admit("SetUserData", handle, Use::AnyTime, h)) {
        return 1;
    }
    state().log("SetUserData " + handleName(checked(h)));
    if (h != nullptr) {
        h->userData = userData;
    }
    return 0;
}

#ifndef QNT_STANDIN_WITHOUT_GET_USER_DATA
std::uint32_t quintariaHandleGetUserData(void* handle, void** out)
{
    StandInHandle* h = nullptr;
    if (!admit("GetUserData", handle, Use::AnyTime, h)) {
        return 1;
    }
    state().log("GetUserData " + handleName(checked(h)));
    // A null handle yields null user data and result 0, whereas a refused handle leaves *out
    // unwritten and gives 1.
    if (out != nullptr) {
        *out = h != nullptr ? h->userData : nullptr;
    }
    return 0;
}
#endif

std::uint32_t quintariaHandleSetMaxNodeSize(void* handle, std::uint32_t size, std::uint32_t)
{
    StandInHandle* h = nullptr;
    if (!admit("SetMaxNodeSize", handle, Use::AnyTime, h)) {
        return 1;
    }
    // The size is only logged and changes nothing. Like the other entries that may come from
    // another thread, this one leaves out checked().
    state().log("SetMaxNodeSize " + handleName(h) + " " + std::to_string(size));
    return 0;
}

const Controls* standInEngineControls()
{
    // The entries are matched to the members of Controls by position. Several share a shape, such
    // as the two refusal switches and the counters, so swapping them would still compile and
    // silently cross the controls. Being static, the table outlives the call that returns its
    // address.
    static const Controls controls{
        [] { state().reset(); },
        [] { return state().logSize(); },
        [](std::uint64_t index) { return state().logLine(index); },
        [](std::uint32_t id) { state().platformId.store(id); },
        [](std::uint32_t bits) { state().stateBits.store(bits); },
        [](bool refuse) { state().refuseInputs.store(refuse); },
        [](bool refuse) { state().refuseOutputs.store(refuse); },
        [](bool silent) { state().silentStarts.store(silent); },
        [](std::uint32_t timeoutMs) { state().closeGate(timeoutMs); },
        [] { state().openGate(); },
        [](std::uint32_t timeoutMs) { return state().waitUntilHeld(timeoutMs); },
        [] { return state().texturesMade.load(); },
        [] { return state().texturesReleased.load(); },
        [] { return state().badTextureReleases.load(); },
        [] { return state().binaryChanges.load(); },
        [] { return state().liveContexts.load(); },
        [] { return state().liveHandles.load(); },
    };
    return &controls;
}

} // extern "C"

// The exported shapes are the ones the renderer calls.
static_assert(std::is_same_v<decltype(&quintariaHandleStart), Api::HandleStartFn>);
// Names with C linkage carry no parameter types, so looking an entry up by name cannot reveal a
// wrong signature; comparing the types here makes a mismatch a build error.
static_assert(std::is_same_v<decltype(&quintariaHandlePushSetInput), Api::HandlePushSetInputFn>);
static_assert(std::is_same_v<decltype(&quintariaHandleInit), Api::HandleInitFn>);
static_assert(std::is_same_v<decltype(&quintariaContextInitImpl), Api::ContextInitFn>);
