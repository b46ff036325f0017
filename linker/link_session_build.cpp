// The session's build and cache map: one engine binary per build from what
// was added and requested since the last one, the link messages delivered
// on the way, and on request the cache map against a previous build.
#include "linker/link_session.h"

#include "linker/binary/build_driver.h"
#include "linker/binary/cache_map_writer.h"
#include "linker/link_workspace_ref.h"
#include "linker/linker_setup.h"
#include "linker/workspace/link_workspace.h"

#include <charconv>
#include <new>

namespace {

// "L<code> <text>." as callback 1 receives it.
LinkerString messageText(const LinkMessage& message)
{
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof(digits), message.code);
    LinkerString text("L");
    text.append(digits, written.ptr);
    text.push_back(' ');
    text.append(message.text);
    text.push_back('.');
    return text;
}

} // namespace

void LinkSession::deliverMessages(const LinkWorkspace& workspace) const
{
    auto notify = setup_->callback<LinkerMessageCallback>(LINKER_CB_MESSAGE);
    if (notify == nullptr) {
        return;
    }
    for (const LinkMessage& message : workspace.environment().messages()) {
        const LinkerString text = messageText(message);
        notify(const_cast<LinkSession*>(this), message.severity, text.c_str());
    }
}

std::uint32_t LinkSession::build(const void** binary, std::uint64_t* size)
{
    binary_.resize(0);
    *binary = nullptr;
    if (size != nullptr) {
        *size = 0;
    }
    if (workspace_ == nullptr) {
        return LinkResult::kNothingToBuild;
    }

    layoutTable_.clear();
    LinkWorkspace& workspace = workspace_->workspace;
    bool built = false;
    try {
        if (buildMemory_ == nullptr) {
            buildMemory_ = linkerNew<BuildMemory>();
        }
        built = buildWorkspace(workspace, binary_, layoutTable_, buildMemory_);
    } catch (const std::bad_alloc&) {
        // Out of memory part-way: nothing of this build is handed out, and
        // the session still ends empty below.
        built = false;
        layoutTable_.clear();
    }
    if (!built) {
        binary_.resize(0); // a refused binary never reaches the engine
    }
    try {
        deliverMessages(workspace);
    } catch (const std::bad_alloc&) {
        // Messages that cannot be formatted are lost, and the build with them.
        built = false;
        binary_.resize(0);
        layoutTable_.clear();
    }
    if (!binary_.empty()) {
        *binary = binary_.data();
        if (size != nullptr) {
            *size = binary_.size();
        }
    }

    workspace_->statistics = workspace.statistics();
    statistics_ = workspace_->statistics;
    linkerDelete(workspace_);
    workspace_ = nullptr;
    loadedFiles_.clear();
    readAssembly_ = AlignedBytes();
    cacheMapDone_ = 0;
    return built ? LinkResult::kOk : LinkResult::kBuildFailed;
}

std::uint32_t LinkSession::makeCacheMap(const void** blob, std::uint64_t* size, const void* previous)
{
    *blob = nullptr;
    if (size != nullptr) {
        *size = 0;
    }
    if (binary_.empty()) {
        return LinkResult::kNoBinary;
    }
    std::uint32_t result = LinkResult::kOk;
    if (cacheMapDone_ == 0) {
        if (layoutTable_.empty()) {
            return LinkResult::kNoLayoutTable;
        }
        // The session knows the length of a map it handed out itself, so
        // such a previous map is read within its bytes.
        const bool ownMap = previous != nullptr && !cacheMap_.empty() && previous == cacheMap_.data();
        LinkerString made;
        result = writeCacheMap(made, reinterpret_cast<const std::uint8_t*>(layoutTable_.data()), layoutTable_.size(),
                               previous, ownMap ? cacheMap_.size() : CacheMapWriter::kUnknownLength);
        if (result == LinkResult::kOk) {
            cacheMap_.swap(made);
            cacheMapDone_ = 1;
        } else {
            cacheMap_.clear();
        }
    }
    if (!cacheMap_.empty()) {
        *blob = cacheMap_.data();
        if (size != nullptr) {
            *size = cacheMap_.size();
        }
    }
    return result;
}
