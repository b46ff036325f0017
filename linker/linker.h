// The graph linker's flat interface over two opaque handles.
//
// A caller creates a LinkerSetup (API version, engine platform, options,
// callbacks), opens LinkSessions on it, adds sources (graph assemblies, loose
// or inside package archives), and states which outputs it wants and how
// inputs and outputs are connected. Every operation returns a u32 result code
// (LinkResult) and never throws.
#pragma once

#include "linker/output_derivation.h"

#include <cstdint>

struct LinkerSetup;
class LinkSession;

namespace LinkResult {
constexpr std::uint32_t kOk = 0;
constexpr std::uint32_t kBadArgument = 3;       // null handle or pointer, id or mode out of range, uid 0...
constexpr std::uint32_t kBadApiVersion = 6;     // API version above 0x1FFFF
constexpr std::uint32_t kPlatformRefused = 7;   // the build's platform check refused the platform
constexpr std::uint32_t kCannotOpenFile = 8;    // a file cannot be opened or read in full
constexpr std::uint32_t kAssemblyRejected = 9;  // the assembly reader rejected an assembly
constexpr std::uint32_t kNothingToBuild = 10;   // build without any source added since the last build
constexpr std::uint32_t kBuildFailed = 11;      // the workspace build failed
constexpr std::uint32_t kRequestRefused = 12;   // no source yet, unknown uid, or refused by the workspace
constexpr std::uint32_t kArchiveUnreadable = 15; // archive cannot be opened, or an entry extracted
constexpr std::uint32_t kNoAssembly = 16;       // a package holds no assembly
constexpr std::uint32_t kSameAssembly = 17;     // wire within one assembly
constexpr std::uint32_t kWireCycle = 18;        // the wire would close a cycle
constexpr std::uint32_t kInputBound = 19;       // input already wired, fixed or merged away
constexpr std::uint32_t kTypeMismatch = 20;     // merged inputs of different value types
constexpr std::uint32_t kNotFixable = 21;       // fixed value for an image, string or font input
constexpr std::uint32_t kNoBinary = 22;         // cache map asked while no binary is built
constexpr std::uint32_t kNoLayoutTable = 23;    // cache map asked while the layout table is empty
constexpr std::uint32_t kBadCacheMap = 24;      // the previous cache map is not valid
constexpr std::uint32_t kBadDerivation = 25;    // derivation without source that does not remap...
} // namespace LinkResult

constexpr std::uint32_t kLinkerMaxApiVersion = 0x1FFFF;

// Option ids (linkerSetupSetOption); the readers use the low 32 bits.
enum LinkerOption : std::int32_t {
    LINKER_OPT_0 = 0,                 // reserved: stored, never read
    LINKER_OPT_DEDUP = 1,             // bit 0 shares equal blocks, bit 1 merges equal nodes (255)
    LINKER_OPT_MAX_NODE_SIZE = 2,     // largest node image size, 0 no limit (0)
    LINKER_OPT_SHARED_BUILTINS = 3,   // bit 0/1: input 0x80000000/0x80000001 shared by all graphs (255)
    LINKER_OPT_CPU_CAPS = 4,          // 0x1000 no machine code; bits of 0x1103 force the caps (0x10000)
    LINKER_OPTION_COUNT = 5
};

// Callback ids (linkerSetupSetCallback). Every callback gets the session
// first; its result is ignored. Strings live only for the call.
enum LinkerCallbackId : std::int32_t {
    LINKER_CB_UNUSED0 = 0,        // LinkerUnusedCallback: never called
    LINKER_CB_MESSAGE = 1,        // LinkerMessageCallback: per link message, at build
    LINKER_CB_DESCRIPTION = 2,    // LinkerDescriptionCallback: per ".xml" package entry
    LINKER_CB_ASSEMBLY = 3,       // LinkerAssemblyCallback: per accepted ".qntasm" package entry
    LINKER_CB_UID_COLLISION = 4,  // LinkerUidCollisionCallback: kind 0 output, 1 input
    LINKER_CB_RESOURCE_NAME = 5,  // LinkerResourceCallback: file name, only while 6 is unset
    LINKER_CB_RESOURCE_PATH = 6,  // LinkerResourceCallback: path relative to the graph folder
    LINKER_CALLBACK_COUNT = 7
};

using LinkerCallback = void (*)();
using LinkerUnusedCallback = bool (*)(void*, void*, std::uint32_t);
using LinkerMessageCallback = bool (*)(LinkSession* session, std::uint32_t severity, const char* text);
using LinkerDescriptionCallback = bool (*)(LinkSession* session, const char16_t* baseName, const char* xmlText);
// The data lives in the session until its next build or its destruction.
using LinkerAssemblyCallback = bool (*)(LinkSession* session, const char16_t* baseName, const void* data,
                                        std::uint64_t size);
using LinkerUidCollisionCallback = bool (*)(LinkSession* session, std::uint32_t kind, std::uint32_t oldUid,
                                            std::uint32_t newUid);
// The data lives only for the call.
using LinkerResourceCallback = bool (*)(LinkSession* session, const char16_t* name, const void* data,
                                        std::uint64_t size);

enum LinkSourceKind : std::uint32_t {
    LINK_SOURCE_MEMORY = 0,     // pointer: the bytes (referenced until the next build), size
    LINK_SOURCE_PATH = 1,       // pointer: NUL-terminated narrow (UTF-8) path
    LINK_SOURCE_PATH_WIDE = 2   // pointer: NUL-terminated UTF-16 path
};

struct LinkSourceDesc {
    std::uint32_t kind = LINK_SOURCE_MEMORY;
    const void* pointer = nullptr;
    std::uint64_t size = 0;      // memory blocks only
    std::uint32_t callerTag = 0; // stored with every assembly the source contributes
};

// Setup.
std::uint32_t linkerSetupCreate(LinkerSetup** out, std::uint32_t apiVersion, std::uint32_t platformId);
std::uint32_t linkerSetupDestroy(LinkerSetup* setup);
std::uint32_t linkerSetupSetOption(LinkerSetup* setup, std::int32_t id, std::uint64_t value);
std::uint32_t linkerSetupSetCallback(LinkerSetup* setup, std::int32_t id, LinkerCallback callback);

template <class Callback>
std::uint32_t linkerSetupSetCallback(LinkerSetup* setup, std::int32_t id, Callback callback)
{
    return linkerSetupSetCallback(setup, id, reinterpret_cast<LinkerCallback>(callback));
}

// Session.
std::uint32_t linkSessionCreate(LinkSession** out, LinkerSetup* setup);
std::uint32_t linkSessionDestroy(LinkSession* session);
std::uint32_t linkSessionSetUserData(LinkSession* session, void* userData);
std::uint32_t linkSessionGetUserData(LinkSession* session, void** out);

// Sources: results 0, 8, 9, 15, 16.
std::uint32_t linkSessionAddSource(LinkSession* session, const LinkSourceDesc* source);
std::uint32_t linkSessionAddFile(LinkSession* session, const char* path);
std::uint32_t linkSessionAddFileW(LinkSession* session, const char16_t* path);
std::uint32_t linkSessionAddBuffer(LinkSession* session, const void* data, std::uint64_t size);

// on != 0: the session only reads packages for their callbacks and never
// builds what it reads. Each assembly of a package walked from then on is
// checked as a push checks it (result 9 and its message when rejected) and
// handed to callback 3, but is not kept for a build: its bytes stay valid
// until the next assembly is read, the next build or the session's end.
// on == 0 (the default): every assembly is kept for the next build.
std::uint32_t linkSessionReadPackagesOnly(LinkSession* session, std::uint32_t on);

// The format version of the last assembly pushed into the current workspace.
std::uint32_t linkSessionGetSourceVersion(LinkSession* session, std::uint32_t* out);

// Output choice and connections. kind: 0 leave out uid (uid 0: leave out
// every output), 1 keep uid, 2 leave out every output.
std::uint32_t linkSessionChooseOutputs(LinkSession* session, std::uint32_t kind, std::uint32_t uid);
std::uint32_t linkSessionConfigureOutput(LinkSession* session, std::uint32_t uid, std::int32_t format,
                                         std::int32_t mipmaps);
std::uint32_t linkSessionDeriveOutput(LinkSession* session, std::uint32_t* outUid, const OutputDerivation* request);
// channels: four channel sources; width and height keep the source's size.
std::uint32_t linkSessionDeriveOutputParts(LinkSession* session, std::uint32_t* outUid, std::int32_t format,
                                           std::int32_t mipmaps, std::int32_t mode, const ChannelSource* channels,
                                           std::uint32_t levels);
std::uint32_t linkSessionWire(LinkSession* session, std::uint32_t inputUid, std::uint32_t outputUid);
// value: four u32 words, or null to keep the input's default as the constant.
std::uint32_t linkSessionFixInput(LinkSession* session, std::uint32_t inputUid, const std::uint32_t* value);
std::uint32_t linkSessionMergeInputs(LinkSession* session, std::uint32_t keptUid, std::uint32_t mergedUid);

struct LinkStatistics;

// Build and cache map. The build answers 0, 7, 10 or 11; *binary (and *size
// when size is not null) receive the binary, which lives in the session
// until its next build. The cache map answers 0, 22, 23 or 24; previous is
// the map of an earlier build made by this linker, or null; the map lives
// in the session until the next cache map after a later build.
std::uint32_t linkSessionBuild(LinkSession* session, const void** binary, std::uint64_t* size);
std::uint32_t linkSessionMakeCacheMap(LinkSession* session, const void** blob, std::uint64_t* size,
                                      const void* previous);
std::uint32_t linkSessionGetStatistics(LinkSession* session, LinkStatistics* out);
