// One linking job on a setup: the sources added since the last build (loose
// assemblies, package archives, files), the workspace they were pushed into
// and the caller's user data. The build, the cache map and the statistics
// operations extend this type; they empty the workspace and the loaded files.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/base/linker_allocator.h"
#include "linker/linker.h"
#include "linker/workspace/link_environment.h"
#include "linker/workspace/link_statistics.h"

#include <cstdint>

struct BuildMemory;
struct LinkWorkspaceRef;
class LinkWorkspace;
class PackageArchive;

class LinkSession : public UidCollisionListener {
public:
    explicit LinkSession(LinkerSetup* setup);
    virtual ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // Forwards a uid rename to callback 4; false when that callback is unset.
    bool onUidCollision(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid) override;

    void setUserData(void* userData) { userData_ = userData; }
    void* userData() const { return userData_; }
    LinkerSetup* setup() const { return setup_; }

    // Sources; results 0, 8, 9, 15, 16.
    std::uint32_t addSource(const LinkSourceDesc& source);
    std::uint32_t addFile(const char* path, std::uint32_t tag);
    std::uint32_t addFileW(const char16_t* path, std::uint32_t tag);
    // The block is referenced, not copied, when it is one assembly.
    std::uint32_t addBuffer(const void* data, std::uint64_t size, std::uint32_t tag, std::uint8_t* wasPackage);
    // Walks a package archive; its assemblies are copied into the session.
    std::uint32_t addPackage(const void* data, std::uint64_t size, std::uint32_t tag);
    // A session that only reads packages for their callbacks: see
    // linkSessionReadPackagesOnly.
    void readPackagesOnly(bool on) { readPackagesOnly_ = on ? 1 : 0; }

    // Null until the first source is added.
    LinkWorkspace* workspace();
    // Remembers a leave-out-every-output request made before the first add.
    void deferExcludeAll() { excludeAllPending_ = 1; }
    // The format version of the last assembly pushed into the workspace, 0 without one.
    std::uint32_t sourceVersion() const;

    // Builds what was added and requested since the last build into one
    // engine binary, delivers the link messages through callback 1 and
    // returns the session to empty; results 0, 10 and 11. The binary and
    // its layout table stay readable until the next build.
    std::uint32_t build(const void** binary, std::uint64_t* size);
    // The cache map of the current build against a previous one (null for
    // none), made once per build; results 0, 22, 23 and 24. The map stays
    // readable until the next cache map after a later build.
    std::uint32_t makeCacheMap(const void** blob, std::uint64_t* size, const void* previous);
    // The statistics of the last build.
    const LinkStatistics& statistics() const { return statistics_; }
    const LinkerString& layoutTable() const { return layoutTable_; }
    // What the builds of this session keep for the next one; null before the
    // first build.
    const BuildMemory* buildMemory() const { return buildMemory_; }

private:
    using FileKey = LinkerString;

    LinkWorkspace& ensureWorkspace();
    std::uint32_t pushAssembly(const void* data, std::uint64_t size, std::uint32_t tag);
    std::uint32_t addLoadedFile(const FileKey& key, void* handle, std::uint32_t tag);
    // Walks a package file from disk, window by window; the file is open.
    std::uint32_t addPackageFile(void* handle, std::uint64_t size, std::uint32_t tag);
    std::uint32_t walkPackage(PackageArchive& archive, std::uint32_t tag);
    std::uint32_t readPackageAssembly(PackageArchive& archive, std::uint32_t index, const LinkerU16String& name,
                                      std::uint32_t& assemblies);
    // entryBytes: reused for every entry that is only handed to a callback.
    std::uint32_t addPackageEntry(PackageArchive& archive, std::uint32_t index, const LinkerU16String& name,
                                  std::uint32_t tag, std::uint32_t& assemblies, AlignedBytes& entryBytes);
    template <class Callback>
    Callback callback(std::int32_t id) const;
    void deliverMessages(const LinkWorkspace& workspace) const;

    void* userData_ = nullptr;
    LinkerSetup* setup_;
    // Several entries may share a key; extracted assemblies use the empty key.
    // Blocks never move while in the map, so assemblies point into them.
    LinkerMultimap<FileKey, AlignedBytes> loadedFiles_;
    // While packages are only read: the one block every package assembly is
    // extracted into, holding the last one (until the next build).
    std::uint8_t readPackagesOnly_ = 0;
    AlignedBytes readAssembly_;
    LinkWorkspaceRef* workspace_ = nullptr;
    std::uint8_t excludeAllPending_ = 0;
    // Memory the next build reuses (made by the first build).
    BuildMemory* buildMemory_ = nullptr;
    // What the last build made; its block is reused by the next build.
    AlignedBytes binary_;
    LinkerString layoutTable_;
    LinkerString cacheMap_;
    std::uint8_t cacheMapDone_ = 0;
    LinkStatistics statistics_;
};
