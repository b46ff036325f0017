// The contract between the renderer and the outside engine library: the 27
// entry points it exports (resolved by name, in this order), the records
// that cross the boundary and the callbacks the renderer registers on an
// engine context. Every record has a fixed layout; the static_asserts keep
// it from drifting. Engine contexts and handles are opaque pointers.
#pragma once

#include "framework/model/engine_texture_description.h"

#include <cstddef>
#include <cstdint>

namespace Korvane {

// Filled by the engine's version entry (64 bytes).
struct EngineVersionRecord {
    std::uint32_t platformId;
    std::uint8_t unread0[12];
    std::uint32_t versionMajor;
    std::uint32_t versionMinor;
    std::uint32_t versionPatch;
    std::uint8_t unread1[20];
    // Shown as "0x" and uppercase hexadecimal digits.
    std::uint32_t buildHash;
    // Last argument of the context creation; preset in every output texture record.
    std::uint32_t contextParameter;
    std::uint32_t apiLevel;
    std::uint8_t unread2[4];
};
static_assert(sizeof(EngineVersionRecord) == 64);
static_assert(offsetof(EngineVersionRecord, versionMajor) == 16 && offsetof(EngineVersionRecord, versionPatch) == 24);
static_assert(offsetof(EngineVersionRecord, buildHash) == 48 && offsetof(EngineVersionRecord, contextParameter) == 52);
static_assert(offsetof(EngineVersionRecord, apiLevel) == 56);

// Platform-specific data for the context creation; the host's render
// callbacks may fill it, otherwise it stays zero.
struct EnginePlatformDescription {
    std::uint8_t bytes[128];
};
static_assert(sizeof(EnginePlatformDescription) == 128);

// One computed image output (40 bytes). The result that receives it owns the
// texture until it goes back through the texture release entry.
struct EngineTextureRecord {
    EngineTextureDescription texture;
    std::uint8_t engineData[16];
    std::uint32_t contextParameter;
    std::uint8_t engineTail[4];
};
static_assert(sizeof(EngineTextureRecord) == 40);
static_assert(offsetof(EngineTextureRecord, engineData) == 16 && offsetof(EngineTextureRecord, contextParameter) == 32);

namespace Details {

// What the engine may use (112 bytes), made from a RenderBudget.
struct HardwareBudget {
    std::uint8_t zero0[4];
    // One byte per core: 0 the engine may use core k, 1 it may not.
    std::uint8_t coreDisabled[32];
    std::uint8_t zero1[36];
    std::uint64_t memoryBytes;
    std::uint64_t memoryBytesAgain;
    std::uint8_t zero2[24];
};
static_assert(sizeof(HardwareBudget) == 112);
static_assert(offsetof(HardwareBudget, coreDisabled) == 4 && offsetof(HardwareBudget, memoryBytes) == 72);
static_assert(offsetof(HardwareBudget, memoryBytesAgain) == 80);

// Counts of a handle's outputs and inputs (16 bytes; the rest is not read).
struct EngineHandleDescription {
    std::uint32_t outputCount;
    std::uint32_t inputCount;
    std::uint8_t unread[8];
};
static_assert(sizeof(EngineHandleDescription) == 16 && offsetof(EngineHandleDescription, inputCount) == 4);

// One input or output of a handle (24 bytes): its uid in the engine binary.
struct EngineIoDescription {
    std::uint32_t uid;
    std::uint8_t unread[20];
};
static_assert(sizeof(EngineIoDescription) == 24);

using EngineContextPtr = void*;
using EngineHandlePtr = void*;

// The API version argument of every versioned call, and the lowest API
// level the renderer accepts from an engine.
inline constexpr std::uint32_t kEngineApiVersion = 0x1000C;
inline constexpr std::uint32_t kEngineMinApiLevel = 0x10009;
// Push flag of the reset and hint re-sends made just before a start.
inline constexpr std::uint32_t kEnginePushResend = 0x800;
// Output query flags: an image into a texture record, a number into 16 bytes.
inline constexpr std::uint32_t kEngineOutputImage = 0;
inline constexpr std::uint32_t kEngineOutputValue = 16;
// State bit of the state query: the engine needs a new computation.
inline constexpr std::uint32_t kEngineStateNeedsCompute = 8;

// Entry-point indices, in resolution order.
enum EngineEntry : std::uint32_t {
    kGetCurrentVersion = 0,
    kContextInit,
    kContextRelease,
    kContextSetCallback,
    kContextMemoryFree,
    kContextTextureRelease,
    kContextRestoreStates,
    kHandleInit,
    kHandleRelease,
    kHandlePushOutputs,
    kHandleFlush,
    kHandleStart,
    kHandleGetState,
    kHandleSwitchHard,
    kHandleStop,
    kHandleGetOutputs,
    kHandlePushSetInput,
    kHandleGetDesc,
    kHandleGetOutputDesc,
    kHandleGetInputDesc,
    kHandleSyncSetLabel,
    kHandleSyncGetLabel,
    kHandleGetParentContext,
    kHandleTransferCache,
    kHandleSetUserData,
    kHandleGetUserData,
    kHandleSetMaxNodeSize,
    kEngineEntryCount
};

// The exported names, in EngineEntry order.
extern const char* const engineEntryNames[kEngineEntryCount];

// The entry points' shapes.
using GetCurrentVersionFn = std::uint32_t (*)(EngineVersionRecord* out, std::uint32_t apiVersion);
using ContextInitFn = std::uint32_t (*)(EngineContextPtr* out, const EnginePlatformDescription* platform,
                                        std::uint32_t apiVersion, std::uint32_t contextParameter);
using ContextReleaseFn = std::uint32_t (*)(EngineContextPtr context);
using EngineCallbackFn = void (*)();
using ContextSetCallbackFn = std::uint32_t (*)(EngineContextPtr context, std::uint32_t type, EngineCallbackFn callback);
using ContextMemoryFreeFn = std::uint32_t (*)(EngineContextPtr context, void* memory);
using ContextTextureReleaseFn = std::uint32_t (*)(EngineContextPtr context, EngineTextureRecord* texture);
using ContextRestoreStatesFn = std::uint32_t (*)(EngineContextPtr context);
using HandleInitFn = std::uint32_t (*)(EngineHandlePtr* out, EngineContextPtr context, const void* binary,
                                       std::uint64_t size, const HardwareBudget* budget);
using HandleReleaseFn = std::uint32_t (*)(EngineHandlePtr handle);
using HandlePushOutputsFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t flags, const std::uint32_t* indices,
                                              std::uint32_t count, void* userData);
using HandleFlushFn = std::uint32_t (*)(EngineHandlePtr handle);
using HandleStartFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t flags);
using HandleGetStateFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t flags, std::uint32_t* state);
using HandleSwitchHardFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t mode, const HardwareBudget* budget,
                                             std::uint32_t reserved0, std::uint32_t reserved1);
using HandleStopFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t mode);
using HandleGetOutputsFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t flags, std::uint32_t index,
                                             std::uint32_t count, void* out);
using HandlePushSetInputFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t flags, std::uint32_t index,
                                               std::uint32_t valueType, const void* value, void* userData);
using HandleGetDescFn = std::uint32_t (*)(EngineHandlePtr handle, EngineHandleDescription* out);
using HandleGetIoDescFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t index, EngineIoDescription* out);
using HandleSyncSetLabelFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint64_t label);
using HandleSyncGetLabelFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint64_t* label);
using HandleGetParentContextFn = EngineContextPtr (*)(EngineHandlePtr handle);
using HandleTransferCacheFn = std::uint32_t (*)(EngineHandlePtr newHandle, EngineHandlePtr oldHandle,
                                                const void* cacheMap);
using HandleSetUserDataFn = std::uint32_t (*)(EngineHandlePtr handle, void* userData);
using HandleGetUserDataFn = std::uint32_t (*)(EngineHandlePtr handle, void** out);
using HandleSetMaxNodeSizeFn = std::uint32_t (*)(EngineHandlePtr handle, std::uint32_t size, std::uint32_t sizeAgain);

// Callback type ids and their shapes.
enum EngineCallbackType : std::uint32_t {
    kCallbackOutputReady = 2,
    kCallbackJobFinished = 4,
    kCallbackAllocate = 5,
    kCallbackRelease = 6,
    kCallbackInputImageLock = 9,
    kCallbackInputImageUnlock = 10,
    kCallbackCacheItem = 11,
};
using OutputReadyCallback = void (*)(EngineHandlePtr handle, std::uint32_t outputIndex, void* userData);
using JobFinishedCallback = void (*)(void* unread, void* userData);
using AllocateCallback = void* (*)(std::uint64_t size, std::uint64_t alignment);
using ReleaseCallback = void (*)(void* memory);
using InputImageLockCallback = void (*)(void* unread0, void* unread1, void* unread2,
                                        const EngineTextureDescription** texture);
using InputImageUnlockCallback = void (*)(void* unread0, void* unread1, void* unread2,
                                          const EngineTextureDescription* texture);
// `owner` points at a word holding the user data set on the handle.
using CacheItemCallback = void (*)(void* const* owner, std::uint32_t flags, std::uint32_t itemId, void* data,
                                   std::uint64_t size);

// Typed access by index: EntryType<kHandleStart>::type is HandleStartFn.
template <std::uint32_t I> struct EntryType;
#define KORVANE_ENGINE_ENTRY(index, fn) \
    template <> struct EntryType<index> { using type = fn; }
KORVANE_ENGINE_ENTRY(kGetCurrentVersion, GetCurrentVersionFn);
KORVANE_ENGINE_ENTRY(kContextInit, ContextInitFn);
KORVANE_ENGINE_ENTRY(kContextRelease, ContextReleaseFn);
KORVANE_ENGINE_ENTRY(kContextSetCallback, ContextSetCallbackFn);
KORVANE_ENGINE_ENTRY(kContextMemoryFree, ContextMemoryFreeFn);
KORVANE_ENGINE_ENTRY(kContextTextureRelease, ContextTextureReleaseFn);
KORVANE_ENGINE_ENTRY(kContextRestoreStates, ContextRestoreStatesFn);
KORVANE_ENGINE_ENTRY(kHandleInit, HandleInitFn);
KORVANE_ENGINE_ENTRY(kHandleRelease, HandleReleaseFn);
KORVANE_ENGINE_ENTRY(kHandlePushOutputs, HandlePushOutputsFn);
KORVANE_ENGINE_ENTRY(kHandleFlush, HandleFlushFn);
KORVANE_ENGINE_ENTRY(kHandleStart, HandleStartFn);
KORVANE_ENGINE_ENTRY(kHandleGetState, HandleGetStateFn);
KORVANE_ENGINE_ENTRY(kHandleSwitchHard, HandleSwitchHardFn);
KORVANE_ENGINE_ENTRY(kHandleStop, HandleStopFn);
KORVANE_ENGINE_ENTRY(kHandleGetOutputs, HandleGetOutputsFn);
KORVANE_ENGINE_ENTRY(kHandlePushSetInput, HandlePushSetInputFn);
KORVANE_ENGINE_ENTRY(kHandleGetDesc, HandleGetDescFn);
KORVANE_ENGINE_ENTRY(kHandleGetOutputDesc, HandleGetIoDescFn);
KORVANE_ENGINE_ENTRY(kHandleGetInputDesc, HandleGetIoDescFn);
KORVANE_ENGINE_ENTRY(kHandleSyncSetLabel, HandleSyncSetLabelFn);
KORVANE_ENGINE_ENTRY(kHandleSyncGetLabel, HandleSyncGetLabelFn);
KORVANE_ENGINE_ENTRY(kHandleGetParentContext, HandleGetParentContextFn);
KORVANE_ENGINE_ENTRY(kHandleTransferCache, HandleTransferCacheFn);
KORVANE_ENGINE_ENTRY(kHandleSetUserData, HandleSetUserDataFn);
KORVANE_ENGINE_ENTRY(kHandleGetUserData, HandleGetUserDataFn);
KORVANE_ENGINE_ENTRY(kHandleSetMaxNodeSize, HandleSetMaxNodeSizeFn);
#undef KORVANE_ENGINE_ENTRY

} // namespace Details
} // namespace Korvane
