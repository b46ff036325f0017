// The flat interface: argument checks, then the session's or workspace's
// own operation. Every operation answers with a LinkResult code.
#include "linker/linker.h"

#include "linker/link_session.h"
#include "linker/linker_setup.h"
#include "linker/workspace/link_workspace.h"

#include <new>

namespace {

// The id is signed and indexes the setup's options array directly, so both ends are tested; the
// last valid id is LINKER_OPTION_COUNT - 1.
bool isOptionId(std::int32_t id) { return id >= 0 && id < LINKER_OPTION_COUNT; }
// Guards the callbacks array in the same way.
bool isCallbackId(std::int32_t id) { return id >= 0 && id < LINKER_CALLBACK_COUNT; }

// Highest mode the two derive operations let through; 4 and above are answered with kBadArgument
// before the workspace is asked.
constexpr std::int32_t kMaxDerivationMode = 3;

// Nothing throws through the interface: an operation that runs out of memory
// part-way answers `failure` and leaves its handles valid (an add keeps what
// it added before, a build empties the session as every build does).
template <class Operation>
std::uint32_t guarded(std::uint32_t failure, Operation&& operation) noexcept
{
    // Only bad_alloc becomes a result code. Since the function is noexcept, any other exception
    // leaving the operation ends the process.
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

// Shared last step of both derive operations, which check the arguments first. The uid goes
// through a local, so *outUid is written only on success.
std::uint32_t deriveChecked(LinkSession* session, std::uint32_t* outUid, const OutputDerivation& request)
{
    LinkWorkspace* workspace = session->workspace();
    // A derivation works on the outputs of added assemblies, so it is refused before the first
    // source and again after a build until something new is added.
    if (workspace == nullptr) {
        return LinkResult::kRequestRefused;
    }
    std::uint32_t uid = 0;
    if (!workspace->deriveOutput(uid, request)) {
        return LinkResult::kRequestRefused;
    }
    *outUid = uid;
    return LinkResult::kOk;
}

} // namespace

std::uint32_t linkerSetupCreate(LinkerSetup** out, std::uint32_t apiVersion, std::uint32_t platformId)
{
    if (out == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Only the upper bound is checked; older versions, down to 0, are accepted. On any failure
    // *out is left as it was.
    if (apiVersion > kLinkerMaxApiVersion) {
        return LinkResult::kBadApiVersion;
    }
    return guarded(LinkResult::kRequestRefused, [&] {
        LinkerSetup* setup = linkerNew<LinkerSetup>(apiVersion, platformId);
        if (setup == nullptr) {
            return LinkResult::kRequestRefused;
        }
        *out = setup;
        return LinkResult::kOk;
    });
}

std::uint32_t linkerSetupDestroy(LinkerSetup* setup)
{
    if (setup == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Sessions hold a plain pointer to the setup and do not keep it alive, so they should be
    // destroyed, or at least no longer used, before this call.
    linkerDelete(setup);
    return LinkResult::kOk;
}

std::uint32_t linkerSetupSetOption(LinkerSetup* setup, std::int32_t id, std::uint64_t value)
{
    if (setup == nullptr || !isOptionId(id)) {
        return LinkResult::kBadArgument;
    }
    // The value is stored unchecked, and a later call with the same id replaces it.
    setup->options[id] = value;
    return LinkResult::kOk;
}

std::uint32_t linkerSetupSetCallback(LinkerSetup* setup, std::int32_t id, LinkerCallback callback)
{
    if (setup == nullptr || !isCallbackId(id)) {
        return LinkResult::kBadArgument;
    }
    // Null unsets the callback, as the session tests for null before each call. The function is
    // later called with the type belonging to its id, so a function of another signature is not
    // noticed here.
    setup->callbacks[id] = callback;
    return LinkResult::kOk;
}

std::uint32_t linkSessionCreate(LinkSession** out, LinkerSetup* setup)
{
    if (out == nullptr || setup == nullptr) {
        return LinkResult::kBadArgument;
    }
    return guarded(LinkResult::kRequestRefused, [&] {
        // The session borrows the setup; several sessions may share one, and they then share its
        // options and callbacks.
        LinkSession* session = linkerNew<LinkSession>(setup);
        if (session == nullptr) {
            return LinkResult::kRequestRefused;
        }
        *out = session;
        return LinkResult::kOk;
    });
}

std::uint32_t linkSessionDestroy(LinkSession* session)
{
    if (session == nullptr) {
        return LinkResult::kBadArgument;
    }
    // The last binary, its layout table and the cache map are members of the session, so pointers
    // handed out by the build and cache map operations end here too.
    linkerDelete(session);
    return LinkResult::kOk;
}

std::uint32_t linkSessionSetUserData(LinkSession* session, void* userData)
{
    if (session == nullptr) {
        return LinkResult::kBadArgument;
    }
    // The pointer is stored without being read or owned. Callbacks receive the session as their
    // first argument and can get it back through linkSessionGetUserData.
    session->setUserData(userData);
    return LinkResult::kOk;
}

std::uint32_t linkSessionGetUserData(LinkSession* session, void** out)
{
    if (session == nullptr || out == nullptr) {
        return LinkResult::kBadArgument;
    }
    *out = session->userData();
    return LinkResult::kOk;
}

std::uint32_t linkSessionAddSource(LinkSession* session, const LinkSourceDesc* source)
{
    // All three kinds need a pointer, to a block or to a path, so one null test serves them; a
    // size of 0 is not refused here.
    if (session == nullptr || source == nullptr || source->pointer == nullptr || source->kind > LINK_SOURCE_PATH_WIDE) {
        return LinkResult::kBadArgument;
    }
    return guarded(LinkResult::kRequestRefused, [&] { return session->addSource(*source); });
}

std::uint32_t linkSessionAddFile(LinkSession* session, const char* path)
{
    if (session == nullptr || path == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Same path as a LINK_SOURCE_PATH source, with the caller tag fixed at 0.
    return guarded(LinkResult::kRequestRefused, [&] { return session->addFile(path, 0); });
}

std::uint32_t linkSessionAddFileW(LinkSession* session, const char16_t* path)
{
    if (session == nullptr || path == nullptr) {
        return LinkResult::kBadArgument;
    }
    return guarded(LinkResult::kRequestRefused, [&] { return session->addFileW(path, 0); });
}

std::uint32_t linkSessionAddBuffer(LinkSession* session, const void* data, std::uint64_t size)
{
    if (session == nullptr || data == nullptr) {
        return LinkResult::kBadArgument;
    }
    // The null argument means the caller is not told whether the block was a package. A block that
    // is a single assembly must stay readable until the build.
    return guarded(LinkResult::kRequestRefused, [&] { return session->addBuffer(data, size, 0, nullptr); });
}

std::uint32_t linkSessionReadPackagesOnly(LinkSession* session, std::uint32_t on)
{
    if (session == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Takes effect for packages added from now on. Loose assemblies from files and buffers are
    // still pushed for a build in this mode.
    session->readPackagesOnly(on != 0);
    return LinkResult::kOk;
}

std::uint32_t linkSessionGetSourceVersion(LinkSession* session, std::uint32_t* out)
{
    if (session == nullptr || out == nullptr) {
        return LinkResult::kBadArgument;
    }
    *out = session->sourceVersion();
    return LinkResult::kOk;
}

std::uint32_t linkSessionChooseOutputs(LinkSession* session, std::uint32_t kind, std::uint32_t uid)
{
    if (session == nullptr || kind > 2) {
        return LinkResult::kBadArgument;
    }
    // Kind 0 leaves out one output, 1 keeps one and 2 leaves out all. Kind 2 with uid 7 turns into
    // keep = false, uid = 0, the same request as kind 0 with uid 0.
    const bool keep = kind == 1;
    if (kind == 2) {
        uid = 0;
    }
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr) {
        // Without a workspace there are no outputs to name, so leaving out all is the one request
        // that can be remembered; the rest are refused.
        if (!keep && uid == 0) {
            session->deferExcludeAll(); // applied when the next source arrives
            return LinkResult::kOk;
        }
        return LinkResult::kRequestRefused;
    }
    return guarded(LinkResult::kRequestRefused,
                   [&] { return workspace->chooseOutput(keep, uid) ? LinkResult::kOk : LinkResult::kRequestRefused; });
}

std::uint32_t linkSessionConfigureOutput(LinkSession* session, std::uint32_t uid, std::int32_t format,
                                         std::int32_t mipmaps)
{
    // Uid 0 names no single output, so it is refused here; format and mipmaps are judged by the
    // workspace.
    if (session == nullptr || uid == 0) {
        return LinkResult::kBadArgument;
    }
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr || !workspace->configureOutput(uid, format, mipmaps)) {
        return LinkResult::kRequestRefused;
    }
    return LinkResult::kOk;
}

std::uint32_t linkSessionDeriveOutput(LinkSession* session, std::uint32_t* outUid, const OutputDerivation* request)
{
    // The xor is negative exactly when one of width and height is negative and the other is not.
    // So 256 with -1 is refused, while 256 with 128 and -1 with -1 pass.
    if (session == nullptr || outUid == nullptr || request == nullptr || request->mode > kMaxDerivationMode ||
        (request->width ^ request->height) < 0) {
        return LinkResult::kBadArgument;
    }
    // Negative format or mipmaps, or a zero remap, are accepted only together with a source
    // output. Format -1 with source 0 gives kBadDerivation; with source 12 the request goes on to
    // the workspace.
    if (request->sourceOutputUid == 0 && (request->format < 0 || request->mipmaps < 0 || request->remap == 0)) {
        return LinkResult::kBadDerivation;
    }
    return guarded(LinkResult::kRequestRefused, [&] { return deriveChecked(session, outUid, *request); });
}

std::uint32_t linkSessionDeriveOutputParts(LinkSession* session, std::uint32_t* outUid, std::int32_t format,
                                           std::int32_t mipmaps, std::int32_t mode, const ChannelSource* channels,
                                           std::uint32_t levels)
{
    if (session == nullptr || outUid == nullptr || channels == nullptr || mode > kMaxDerivationMode) {
        return LinkResult::kBadArgument;
    }
    // These requests have no source output, so the rule of linkSessionDeriveOutput for that case
    // applies here as well.
    if (format < 0 || mipmaps < 0) {
        return LinkResult::kBadDerivation;
    }
    OutputDerivation request;
    request.format = format;
    request.mipmaps = mipmaps;
    request.mode = mode;
    // Two negative sizes agree in sign and thus keep the rule that linkSessionDeriveOutput checks,
    // which this path does not go through.
    request.width = -1;
    request.height = -1;
    request.remap = 1;
    request.sourceOutputUid = 0;
    // Exactly four elements are read, so the caller's array must hold at least four.
    for (int k = 0; k < 4; ++k) {
        request.channels[k] = channels[k];
    }
    request.levels = levels;
    return guarded(LinkResult::kRequestRefused, [&] { return deriveChecked(session, outUid, request); });
}

std::uint32_t linkSessionWire(LinkSession* session, std::uint32_t inputUid, std::uint32_t outputUid)
{
    if (session == nullptr || inputUid == 0 || outputUid == 0) {
        return LinkResult::kBadArgument;
    }
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr) {
        return LinkResult::kRequestRefused;
    }
    // The workspace answers with a result code of its own, which is passed on unchanged;
    // kRequestRefused from here can also mean that memory ran out.
    return guarded(LinkResult::kRequestRefused, [&] { return workspace->wire(inputUid, outputUid); });
}

std::uint32_t linkSessionFixInput(LinkSession* session, std::uint32_t inputUid, const std::uint32_t* value)
{
    if (session == nullptr || inputUid == 0) {
        return LinkResult::kBadArgument;
    }
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr) {
        return LinkResult::kRequestRefused;
    }
    // A null value is not refused here but passed on to the workspace.
    return guarded(LinkResult::kRequestRefused, [&] { return workspace->fixInput(inputUid, value); });
}

std::uint32_t linkSessionMergeInputs(LinkSession* session, std::uint32_t keptUid, std::uint32_t mergedUid)
{
    // Merging an input into itself is refused along with the zero uids, so the workspace gets two
    // different inputs.
    if (session == nullptr || keptUid == 0 || mergedUid == 0 || keptUid == mergedUid) {
        return LinkResult::kBadArgument;
    }
    LinkWorkspace* workspace = session->workspace();
    if (workspace == nullptr) {
        return LinkResult::kRequestRefused;
    }
    return guarded(LinkResult::kRequestRefused, [&] { return workspace->mergeInputs(keptUid, mergedUid); });
}

namespace {

// The build's platform check; every platform is accepted.
bool platformAccepted(std::uint32_t /*platformId*/, const std::uint64_t* /*options*/) { return true; }

} // namespace

std::uint32_t linkSessionBuild(LinkSession* session, const void** binary, std::uint64_t* size)
{
    if (session == nullptr || binary == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Stands before the build, so a refusal would leave the added sources and the previous binary
    // untouched.
    if (!platformAccepted(session->setup()->platformId, session->setup()->options)) {
        return LinkResult::kPlatformRefused;
    }
    // The size pointer may be null. Calling this invalidates the previous binary even when nothing
    // was added since: the session empties it first and then answers kNothingToBuild.
    return guarded(LinkResult::kBuildFailed, [&] { return session->build(binary, size); });
}

std::uint32_t linkSessionMakeCacheMap(LinkSession* session, const void** blob, std::uint64_t* size,
                                      const void* previous)
{
    if (session == nullptr || blob == nullptr) {
        return LinkResult::kBadArgument;
    }
    // Once a map has been made for the current build, further calls return that same map and
    // ignore previous. A failed attempt is not remembered, so the next call tries again.
    return guarded(LinkResult::kRequestRefused, [&] { return session->makeCacheMap(blob, size, previous); });
}

std::uint32_t linkSessionGetStatistics(LinkSession* session, LinkStatistics* out)
{
    if (session == nullptr || out == nullptr) {
        return LinkResult::kBadArgument;
    }
    *out = session->statistics();
    return LinkResult::kOk;
}
