// The 27 entry points of the stand-in engine libraries, with C linkage and
// the exported names of the real engine, and the test controls. Every call
// is logged. Built several times: as the CPU and the GPU engine, and as
// test variants without one entry point or with an API level too low.
#include "platform/engine/cache_map_reader.h"
#include "platform/engine/engine_binary_reader.h"
#include "platform/engine/stand_in_engine.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <type_traits>

#ifndef QNT_STANDIN_API_LEVEL
#define QNT_STANDIN_API_LEVEL 0x1000C
#endif

using namespace StandInEngine;
namespace Api = Korvane::Details;

namespace {

StandInState& state() { return StandInState::get(); }

StandInHandle* asHandle(void* handle) { return static_cast<StandInHandle*>(handle); }
StandInContext* asContext(void* context) { return static_cast<StandInContext*>(context); }

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Render-thread calls on a handle first check that its binary is intact.
StandInHandle* checked(void* handle)
{
    StandInHandle* h = asHandle(handle);
    if (h != nullptr) {
        h->checkBinary();
    }
    return h;
}

// "ok" for a map whose header and sections read back, "none" for null,
// "bad" otherwise. The map's size comes from its own header.
const char* cacheMapVerdict(const void* map)
{
    if (map == nullptr) {
        return "none";
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    std::uint32_t header[4];
    std::memcpy(header, bytes, sizeof header);
    if (header[0] != kCacheMapMagic || (header[1] >> 16) != 1) {
        return "bad";
    }
    const std::uint64_t size = 16 + std::uint64_t{header[2]} + header[3];
    CacheMapView view;
    return CacheMapReader::read(std::span(bytes, size), view).ok() ? "ok" : "bad";
}

} // namespace

extern "C" {

std::uint32_t quintariaGetCurrentVersionImpl(EngineVersionRecord* out, std::uint32_t apiVersion)
{
    state().log("GetCurrentVersion " + hex(apiVersion));
    if (out == nullptr) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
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
    state().liveContexts.fetch_add(1);
    return 0;
}

std::uint32_t quintariaContextRelease(void* context)
{
    state().log("ContextRelease");
    if (context == nullptr) {
        return 1;
    }
    delete asContext(context);
    state().liveContexts.fetch_sub(1);
    return 0;
}

std::uint32_t quintariaContextSetCallback(void* context, std::uint32_t type, Api::EngineCallbackFn callback)
{
    state().log("SetCallback " + std::to_string(type));
    if (context == nullptr) {
        return 1;
    }
    asContext(context)->setCallback(type, callback);
    return 0;
}

std::uint32_t quintariaContextMemoryFree(void*, void*)
{
    state().log("MemoryFree");
    return 0;
}

std::uint32_t quintariaContextTextureRelease(void* context, EngineTextureRecord* record)
{
    state().log("TextureRelease");
    if (context == nullptr || record == nullptr) {
        state().badTextureReleases.fetch_add(1);
        return 1;
    }
    std::uint32_t tag[4];
    std::memcpy(tag, record->engineData, sizeof tag);
    if (tag[0] != 0x51E7A9E5u || record->texture.pixels == nullptr) {
        state().badTextureReleases.fetch_add(1);
        return 1;
    }
    asContext(context)->releasePixels(record->texture.pixels, tag[1] != 0);
    std::memset(record->engineData, 0, sizeof record->engineData);
    record->texture.pixels = nullptr;
    state().texturesReleased.fetch_add(1);
    return 0;
}

std::uint32_t quintariaContextRestoreStates(void*)
{
    state().log("RestoreStates");
    return 0;
}

std::uint32_t quintariaHandleInit(void** out, void* context, const void* binary, std::uint64_t size,
                                  const HardwareBudget*)
{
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
    auto* handle = new StandInHandle(asContext(context), state().nextHandleNumber(), bytes, size, std::move(view));
    state().liveHandles.fetch_add(1);
    state().log("HandleInit " + handleName(handle));
    *out = handle;
    return 0;
}

std::uint32_t quintariaHandleRelease(void* handle)
{
    state().log("HandleRelease " + handleName(checked(handle)));
    if (handle == nullptr) {
        return 1;
    }
    delete asHandle(handle);
    state().liveHandles.fetch_sub(1);
    return 0;
}

std::uint32_t quintariaHandlePushOutputs(void* handle, std::uint32_t flags, const std::uint32_t* indices,
                                         std::uint32_t count, void* userData)
{
    std::string line = "PushOutputs " + handleName(checked(handle)) + " " + hex(flags);
    for (std::uint32_t i = 0; indices != nullptr && i < count; ++i) {
        line += " #" + std::to_string(indices[i]);
    }
    line += userData != nullptr ? " user" : " null";
    state().log(line);
    return handle != nullptr ? asHandle(handle)->pushOutputs(flags, indices, count, userData) : 1;
}

std::uint32_t quintariaHandleFlush(void* handle)
{
    state().log("Flush " + handleName(checked(handle)));
    if (handle != nullptr) {
        asHandle(handle)->flush();
    }
    return 0;
}

std::uint32_t quintariaHandleStart(void* handle, std::uint32_t)
{
    state().log("Start " + handleName(checked(handle)));
    return handle != nullptr ? asHandle(handle)->start() : 1;
}

std::uint32_t quintariaHandleGetState(void* handle, std::uint32_t, std::uint32_t* out)
{
    state().log("GetState " + handleName(asHandle(handle)));
    if (out != nullptr) {
        *out = state().stateBits.load();
    }
    return 0;
}

std::uint32_t quintariaHandleSwitchHard(void* handle, std::uint32_t, const HardwareBudget* budget, std::uint32_t,
                                        std::uint32_t)
{
    state().log("SwitchHard " + handleName(asHandle(handle)) + " " +
                std::to_string(budget != nullptr ? budget->memoryBytes : 0));
    return 0;
}

std::uint32_t quintariaHandleStop(void* handle, std::uint32_t)
{
    state().log("Stop " + handleName(asHandle(handle)));
    if (handle != nullptr) {
        asHandle(handle)->stop();
        state().wakeGate();
    }
    return 0;
}

std::uint32_t quintariaHandleGetOutputs(void* handle, std::uint32_t flags, std::uint32_t index, std::uint32_t,
                                        void* out)
{
    state().log("GetOutputs " + handleName(checked(handle)) + " " + std::to_string(flags) + " #" +
                std::to_string(index));
    return handle != nullptr ? asHandle(handle)->getOutput(flags, index, out) : 1;
}

std::uint32_t quintariaHandlePushSetInput(void* handle, std::uint32_t flags, std::uint32_t index,
                                          std::uint32_t valueType, const void* value, void* userData)
{
    state().log("PushSetInput " + handleName(checked(handle)) + " " + hex(flags) + " #" + std::to_string(index) +
                " type " + std::to_string(valueType) + (userData != nullptr ? " user" : " null"));
    return handle != nullptr ? asHandle(handle)->pushInput(flags, index, valueType, value, userData) : 1;
}

std::uint32_t quintariaHandleGetDesc(void* handle, Api::EngineHandleDescription* out)
{
    state().log("GetDesc " + handleName(checked(handle)));
    if (handle == nullptr || out == nullptr) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    out->outputCount = static_cast<std::uint32_t>(asHandle(handle)->view().outputs.size());
    out->inputCount = static_cast<std::uint32_t>(asHandle(handle)->view().inputs.size());
    return 0;
}

std::uint32_t quintariaHandleGetOutputDesc(void* handle, std::uint32_t index, Api::EngineIoDescription* out)
{
    state().log("GetOutputDesc " + handleName(checked(handle)) + " #" + std::to_string(index));
    if (handle == nullptr || out == nullptr || index >= asHandle(handle)->view().outputs.size()) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    out->uid = asHandle(handle)->view().outputs[index].uid;
    return 0;
}

std::uint32_t quintariaHandleGetInputDesc(void* handle, std::uint32_t index, Api::EngineIoDescription* out)
{
    state().log("GetInputDesc " + handleName(checked(handle)) + " #" + std::to_string(index));
    if (handle == nullptr || out == nullptr || index >= asHandle(handle)->view().inputs.size()) {
        return 1;
    }
    std::memset(out, 0, sizeof *out);
    out->uid = asHandle(handle)->view().inputs[index].uid;
    return 0;
}

std::uint32_t quintariaHandleSyncSetLabel(void*, std::uint64_t)
{
    state().log("SyncSetLabel");
    return 0;
}

std::uint32_t quintariaHandleSyncGetLabel(void*, std::uint64_t* out)
{
    state().log("SyncGetLabel");
    if (out != nullptr) {
        *out = 0;
    }
    return 0;
}

void* quintariaHandleGetParentContext(void* handle)
{
    state().log("GetParentContext " + handleName(checked(handle)));
    return handle != nullptr ? asHandle(handle)->context() : nullptr;
}

std::uint32_t quintariaHandleTransferCache(void* newHandle, void* oldHandle, const void* cacheMap)
{
    state().log("TransferCache " + handleName(checked(newHandle)) + " " + handleName(checked(oldHandle)) + " " +
                cacheMapVerdict(cacheMap));
    return 0;
}

std::uint32_t quintariaHandleSetUserData(void* handle, void* userData)
{
    state().log("SetUserData " + handleName(checked(handle)));
    if (handle != nullptr) {
        asHandle(handle)->userData = userData;
    }
    return 0;
}

#ifndef QNT_STANDIN_WITHOUT_GET_USER_DATA
std::uint32_t quintariaHandleGetUserData(void* handle, void** out)
{
    state().log("GetUserData " + handleName(checked(handle)));
    if (out != nullptr) {
        *out = handle != nullptr ? asHandle(handle)->userData : nullptr;
    }
    return 0;
}
#endif

std::uint32_t quintariaHandleSetMaxNodeSize(void* handle, std::uint32_t size, std::uint32_t)
{
    state().log("SetMaxNodeSize " + handleName(asHandle(handle)) + " " + std::to_string(size));
    return 0;
}

const Controls* standInEngineControls()
{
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
static_assert(std::is_same_v<decltype(&quintariaHandlePushSetInput), Api::HandlePushSetInputFn>);
static_assert(std::is_same_v<decltype(&quintariaHandleInit), Api::HandleInitFn>);
static_assert(std::is_same_v<decltype(&quintariaContextInitImpl), Api::ContextInitFn>);
