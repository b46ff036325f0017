/*
 * Takes in loose assemblies, files and package archives, pushes their assemblies into one
 * workspace and hands package contents to the caller's callbacks on the way. An add whose bytes
 * can be read goes to pushAssembly or to walkPackage, depending on whether they begin as an
 * archive does. Assemblies pushed from files and packages live in loadedFiles_, which has to last
 * as long as the workspace that points into it, while a lone assembly from memory stays in the
 * caller's block. ensureWorkspace makes the workspace on demand, and pushAssembly relies on it
 * having run.
 */
#include "linker/link_session.h"

#include "linker/binary/build_driver.h"
#include "linker/link_workspace_ref.h"
#include "linker/linker_setup.h"
#include "linker/package/file_stream_source.h"
#include "linker/package/package_archive.h"

#include <windows.h>

#include <cstring>
#include <string_view>

namespace {

constexpr std::u16string_view kContentFolder = u"assemblies/content/";
constexpr std::u16string_view kAssemblySuffix = u".qntasm";
constexpr std::u16string_view kDescriptionSuffix = u".xml";
// Resource paths drop the graph folder, "assemblies/content/0000/".
constexpr std::size_t kGraphFolderLength = 24;

bool startsWith(const LinkerU16String& name, std::u16string_view prefix)
{
    return name.size() >= prefix.size() && std::u16string_view(name).substr(0, prefix.size()) == prefix;
}

bool endsWith(const LinkerU16String& name, std::u16string_view suffix)
{
    // The size test must come first: for a name shorter than the suffix the unsigned subtraction
    // would wrap to a huge offset and substr would throw.
    return name.size() >= suffix.size() && std::u16string_view(name).substr(name.size() - suffix.size()) == suffix;
}

bool looksLikeArchive(const void* data, std::uint64_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Testing the size first keeps blocks of zero or one byte from being read past their end.
    return size >= 2 && bytes[0] == '7' && bytes[1] == 'z';
}

// Whether the open file begins as a package archive does; the file pointer
// is back at the start afterwards.
bool fileLooksLikeArchive(HANDLE file, std::uint64_t size)
{
    std::uint8_t magic[2] = {};
    DWORD read = 0;
    const bool ok = size >= 2 && ReadFile(file, magic, 2, &read, nullptr) && read == 2;
    LARGE_INTEGER start;
    start.QuadPart = 0;
    // Both later readers, the whole-file read and the package walk, expect to start at byte 0, so
    // the pointer is rewound even when the two bytes could not be read.
    SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    return ok && looksLikeArchive(magic, 2);
}

// The part after the last '/', with its last n code units removed.
LinkerU16String baseNameWithoutExtension(const LinkerU16String& name, std::size_t n)
{
    std::size_t slash = name.rfind(u'/');
    LinkerU16String base = slash == LinkerU16String::npos ? name : name.substr(slash + 1);
    // With n = 7 for ".qntasm", "assemblies/content/0000/abc.qntasm" gives "abc". A base of n
    // units or fewer becomes empty instead of wrapping the subtraction.
    base.resize(base.size() > n ? base.size() - n : 0);
    return base;
}

} // namespace

// The setup is kept by plain pointer and not owned; it must outlive the session's use of it, since
// options and callbacks are read through it later.
LinkSession::LinkSession(LinkerSetup* setup) : setup_(setup) {}

LinkSession::~LinkSession()
{
    linkerDelete(workspace_);
    linkerDelete(buildMemory_);
}

template <class Callback>
Callback LinkSession::callback(std::int32_t id) const
{
    // The setup is asked at each use and nothing is cached here. Callback must be the function
    // type that belongs to the id.
    return setup_->callback<Callback>(id);
}

bool LinkSession::onUidCollision(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
{
    auto notify = callback<LinkerUidCollisionCallback>(LINKER_CB_UID_COLLISION);
    if (notify == nullptr) {
        return false;
    }
    notify(this, kind, oldUid, newUid); // the answer changes nothing
    return true;
}

// The build deletes the workspace, so this is null again afterwards and a pointer obtained earlier
// must not be kept across a build.
LinkWorkspace* LinkSession::workspace() { return workspace_ != nullptr ? &workspace_->workspace : nullptr; }

std::uint32_t LinkSession::sourceVersion() const
{
    // A build also brings this back to 0, because the version goes away with the workspace.
    return workspace_ != nullptr ? workspace_->workspace.lastFormatVersion() : 0;
}

LinkWorkspace& LinkSession::ensureWorkspace()
{
    if (workspace_ == nullptr) {
        workspace_ = linkerNew<LinkWorkspaceRef>(setup_->platformId, setup_->options, this);
        if (workspace_ == nullptr) {
            // The flat interface turns this exception into a result code, so callers here can use
            // the returned reference without a check.
            throw std::bad_alloc();
        }
    }
    if (excludeAllPending_ != 0) {
        // Cleared so that the request is applied once, to the workspace just made and before any
        // assembly is pushed. If making the workspace failed above, the flag is still set for the
        // next add.
        excludeAllPending_ = 0;
        workspace_->workspace.chooseOutput(false, 0);
    }
    return workspace_->workspace;
}

std::uint32_t LinkSession::pushAssembly(const void* data, std::uint64_t size, std::uint32_t tag)
{
    // Dereferences workspace_ unchecked, so ensureWorkspace must have run. The block must stay in
    // place until the build, because the workspace points into it.
    return workspace_->workspace.addAssembly(data, size, tag) ? LinkResult::kOk : LinkResult::kAssemblyRejected;
}

std::uint32_t LinkSession::addSource(const LinkSourceDesc& source)
{
    switch (source.kind) {
    case LINK_SOURCE_MEMORY:
        return addBuffer(source.pointer, source.size, source.callerTag, nullptr);
    case LINK_SOURCE_PATH:
        return addFile(static_cast<const char*>(source.pointer), source.callerTag);
    case LINK_SOURCE_PATH_WIDE:
        return addFileW(static_cast<const char16_t*>(source.pointer), source.callerTag);
    default:
        return LinkResult::kBadArgument;
    }
}

std::uint32_t LinkSession::addFile(const char* path, std::uint32_t tag)
{
    FileKey key(path);
    // A path added before in this round is served from memory, so a change on disk is not seen
    // until a build has emptied the map. Packages are not in the map and are opened again.
    if (!key.empty() && loadedFiles_.find(key) != loadedFiles_.end()) {
        return addLoadedFile(key, nullptr, tag);
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LinkResult::kCannotOpenFile;
    }
    return addLoadedFile(key, file, tag);
}

std::uint32_t LinkSession::addFileW(const char16_t* path, std::uint32_t tag)
{
    std::u16string_view units(path);
    // The key is the raw bytes of the UTF-16 path. "ab" is four bytes here but two in addFile, so
    // a file added through both is read twice.
    FileKey key(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
    if (!key.empty() && loadedFiles_.find(key) != loadedFiles_.end()) {
        return addLoadedFile(key, nullptr, tag);
    }
    // Share mode 0 makes the open fail while another handle to the file is in use; addFile
    // tolerates other readers.
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return LinkResult::kCannotOpenFile;
    }
    return addLoadedFile(key, file, tag);
}

// Reads the opened file (handle) into a new map entry under the key, or
// reuses the entry already there (null handle); then pushes it. A package
// file is walked from disk instead and never enters the map.
std::uint32_t LinkSession::addLoadedFile(const FileKey& key, void* handle, std::uint32_t tag)
{
    auto entry = loadedFiles_.end();
    if (handle == nullptr) {
        entry = loadedFiles_.find(key);
    } else {
        DWORD high = 0;
        DWORD size = GetFileSize(handle, &high);
        // ReadFile takes a 32-bit length, so a file of 4 GiB or more (high not 0) is answered with
        // kCannotOpenFile, package or not.
        bool complete = size != INVALID_FILE_SIZE && high == 0;
        if (complete && fileLooksLikeArchive(handle, size)) {
            const std::uint32_t result = addPackageFile(handle, size, tag);
            // The walk reads through this handle, so it can be closed only after the result is
            // known.
            CloseHandle(handle);
            return result;
        }
        // The entry is made before the read so that the bytes land directly in the block the
        // workspace will point into; a failed read takes the entry out again.
        entry = loadedFiles_.emplace(key, AlignedBytes());
        AlignedBytes& bytes = entry->second;
        if (complete) {
            bytes.resize(size);
            DWORD read = 0;
            // A short or failed read is a file that cannot be read in full:
            // parsing the part that arrived would report the wrong error.
            complete = bytes.size() == size && ReadFile(handle, bytes.data(), size, &read, nullptr) && read == size;
        }
        CloseHandle(handle);
        if (!complete) {
            loadedFiles_.erase(entry);
            return LinkResult::kCannotOpenFile;
        }
    }
    // Done after the read, so a file that cannot be read does not create a workspace or use up a
    // pending leave-out request.
    ensureWorkspace();
    const AlignedBytes& bytes = entry->second;
    return pushAssembly(bytes.data(), bytes.size(), tag);
}

// A package is read again every time it is added; its assemblies stay.
std::uint32_t LinkSession::addPackageFile(void* handle, std::uint64_t size, std::uint32_t tag)
{
    ensureWorkspace();
    // The source is declared before the archive that reads from it, so that it is destroyed after
    // it.
    FileStreamSource source(handle, size);
    PackageArchive archive(source);
    return walkPackage(archive, tag);
}

std::uint32_t LinkSession::addBuffer(const void* data, std::uint64_t size, std::uint32_t tag, std::uint8_t* wasPackage)
{
    ensureWorkspace();
    if (!looksLikeArchive(data, size)) {
        return pushAssembly(data, size, tag);
    }
    // The flag is written for a package and left untouched otherwise, so the caller has to clear
    // it beforehand.
    if (wasPackage != nullptr) {
        *wasPackage = 1;
    }
    return addPackage(data, size, tag);
}

std::uint32_t LinkSession::addPackage(const void* data, std::uint64_t size, std::uint32_t tag)
{
    ensureWorkspace();
    PackageArchive archive(data, size);
    return walkPackage(archive, tag);
}

std::uint32_t LinkSession::walkPackage(PackageArchive& archive, std::uint32_t tag)
{
    if (!archive.isOpen()) {
        return LinkResult::kArchiveUnreadable;
    }
    std::uint32_t assemblies = 0;
    AlignedBytes entryBytes;
    LinkerU16String name;
    for (std::uint32_t index = 0; index < archive.entryCount(); ++index) {
        archive.entryName(index, name);
        if (!startsWith(name, kContentFolder)) {
            continue;
        }
        std::uint32_t result = addPackageEntry(archive, index, name, tag, assemblies, entryBytes);
        if (result != LinkResult::kOk) {
            // If the second of three assemblies is refused, the first stays pushed and the third
            // is not looked at; adding the package again would push the first one twice.
            return result; // what came before stays in force
        }
    }
    // Resources and descriptions do not count: a package holding nothing else still reaches the
    // callbacks and then answers kNoAssembly.
    return assemblies == 0 ? LinkResult::kNoAssembly : LinkResult::kOk;
}

// Checked as a push checks it and handed to callback 3, but not kept for a
// build: the block of the assembly before it is written over, so a package
// of many assemblies costs one block instead of one per assembly.
std::uint32_t LinkSession::readPackageAssembly(PackageArchive& archive, std::uint32_t index,
                                               const LinkerU16String& name, std::uint32_t& assemblies)
{
    std::uint64_t length = 0;
    if (!archive.extractInto(index, readAssembly_, length)) {
        return LinkResult::kArchiveUnreadable;
    }
    // The reused block is described by length, not by its own size. The callback may use these
    // bytes only until the next assembly is extracted over them.
    const std::uint8_t* bytes = length != 0 ? readAssembly_.data() : nullptr;
    if (!workspace_->workspace.checkAssembly(bytes, length)) {
        return LinkResult::kAssemblyRejected;
    }
    ++assemblies;
    if (auto notify = callback<LinkerAssemblyCallback>(LINKER_CB_ASSEMBLY)) {
        LinkerU16String base = baseNameWithoutExtension(name, kAssemblySuffix.size());
        notify(this, base.c_str(), bytes, length);
    }
    return LinkResult::kOk;
}

std::uint32_t LinkSession::addPackageEntry(PackageArchive& archive, std::uint32_t index, const LinkerU16String& name,
                                           std::uint32_t tag, std::uint32_t& assemblies, AlignedBytes& entryBytes)
{
    if (endsWith(name, kAssemblySuffix) && readPackagesOnly_ != 0) {
        return readPackageAssembly(archive, index, name, assemblies);
    }
    if (endsWith(name, kAssemblySuffix)) {
        // The empty key keeps package assemblies out of reach of the path lookups, which skip
        // empty keys, and lets many of them sit side by side.
        auto entry = loadedFiles_.emplace(FileKey(), AlignedBytes());
        AlignedBytes& bytes = entry->second;
        if (!archive.extract(index, bytes)) {
            loadedFiles_.erase(entry);
            return LinkResult::kArchiveUnreadable;
        }
        if (pushAssembly(bytes.data(), bytes.size(), tag) != LinkResult::kOk) {
            return LinkResult::kAssemblyRejected;
        }
        ++assemblies;
        // The callback comes after the push, so it hears only of assemblies the workspace
        // accepted.
        if (auto notify = callback<LinkerAssemblyCallback>(LINKER_CB_ASSEMBLY)) {
            LinkerU16String base = baseNameWithoutExtension(name, kAssemblySuffix.size());
            notify(this, base.c_str(), bytes.data(), bytes.size());
        }
        return LinkResult::kOk;
    }
    std::uint64_t length = 0;
    if (!archive.extractInto(index, entryBytes, length)) {
        return LinkResult::kArchiveUnreadable;
    }
    const std::uint8_t* bytes = entryBytes.data();
    if (endsWith(name, kDescriptionSuffix)) {
        // The copy supplies the terminating zero that the callback's text needs and the extracted
        // bytes lack.
        LinkerString text(reinterpret_cast<const char*>(bytes), length);
        if (auto notify = callback<LinkerDescriptionCallback>(LINKER_CB_DESCRIPTION)) {
            LinkerU16String base = baseNameWithoutExtension(name, kDescriptionSuffix.size());
            notify(this, base.c_str(), text.c_str());
        }
        return LinkResult::kOk;
    }
    if (length == 0) {
        return LinkResult::kOk; // empty resources reach no callback
    }
    // "assemblies/content/0000/tex/a.png" becomes "tex/a.png". The cut is by length, not by
    // searching for a slash, so it depends on a four-character graph folder.
    LinkerU16String relative = name.size() > kGraphFolderLength ? name.substr(kGraphFolderLength) : LinkerU16String();
    // The path callback takes precedence: when both are set, the name callback is not called. For
    // "tex/a.png" the latter would get "a.png".
    if (auto notify = callback<LinkerResourceCallback>(LINKER_CB_RESOURCE_PATH)) {
        notify(this, relative.c_str(), bytes, length);
    } else if (auto notifyName = callback<LinkerResourceCallback>(LINKER_CB_RESOURCE_NAME)) {
        std::size_t slash = relative.rfind(u'/');
        LinkerU16String fileName = slash == LinkerU16String::npos ? relative : relative.substr(slash + 1);
        notifyName(this, fileName.c_str(), bytes, length);
    }
    return LinkResult::kOk;
}
