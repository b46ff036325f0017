#include "framework/model/archive_contents.h"

#include "linker/linker.h"

#include <cstring>
#include <string_view>

namespace Korvane::Details {

namespace {

ArchiveContents* contentsOf(LinkSession* session)
{
    void* userData = nullptr;
    if (linkSessionGetUserData(session, &userData) != LinkResult::kOk) {
        return nullptr;
    }
    return static_cast<ArchiveContents*>(userData);
}

// Stores a copy of the bytes under the key, replacing what was there. A later
// entry of the same path often has the size of the one it replaces (the
// resources of several graph folders share relative paths), so a block
// already there that fits, and is not more than twice the size, is written
// over instead of a fresh one being faulted in. Either way the bytes go
// straight into uninitialised room, with no zero-fill first, and the key is
// looked up once.
void storeBytes(Map<WideText, ArchiveContents::Bytes>& target, WideText key, const void* bytes, std::uint64_t size)
{
    auto [slot, added] = target.try_emplace(std::move(key));
    ArchiveContents::Bytes& stored = slot->second;
    if (bytes == nullptr || size == 0) {
        stored = ArchiveContents::Bytes();
        return;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    if (!added && stored.capacity() >= size && stored.capacity() / 2 <= size) {
        // No allocation, so nothing can fail half-way. The bytes go over with
        // one memcpy: the vector's own copy past its old size runs element by
        // element through the allocator, at a fraction of memcpy's speed.
        stored.resize(size);
        std::memcpy(stored.data(), first, size);
        return;
    }
    try {
        ArchiveContents::Bytes copy(first, first + size);
        stored = std::move(copy);
    } catch (...) {
        if (added) {
            target.erase(slot); // a path seen for the first time leaves no empty entry behind
        }
        throw;
    }
}

} // namespace

bool isIconPath(std::u16string_view path)
{
    return path.find(u'/') == std::u16string_view::npos && path.size() > 4 && path.ends_with(u".png");
}

bool onArchiveDescription(LinkSession* session, const char16_t*, const char* text)
{
    ArchiveContents* contents = contentsOf(session);
    if (contents != nullptr) {
        contents->descriptionText = text != nullptr ? text : "";
    }
    return true;
}

bool onArchiveAssembly(LinkSession* session, const char16_t*, const void* bytes, std::uint64_t size)
{
    ArchiveContents* contents = contentsOf(session);
    if (contents != nullptr) {
        const bool empty = bytes == nullptr || size == 0;
        contents->assembly = empty ? nullptr : bytes;
        contents->assemblySize = empty ? 0 : size;
    }
    return true;
}

bool onArchiveResource(LinkSession* session, const char16_t* path, const void* bytes, std::uint64_t size)
{
    ArchiveContents* contents = contentsOf(session);
    if (contents == nullptr || path == nullptr) {
        return true;
    }
    WideText key(path);
    auto& target = isIconPath(key) ? contents->icons : contents->resources;
    storeBytes(target, std::move(key), bytes, size);
    return true;
}

} // namespace Korvane::Details
