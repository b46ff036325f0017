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

ArchiveContents::Bytes copyBytes(const void* bytes, std::uint64_t size)
{
    if (bytes == nullptr || size == 0) {
        return {};
    }
    // Sized first and filled with one block copy: a range copy through the
    // framework allocator would construct byte by byte.
    ArchiveContents::Bytes copy(size);
    std::memcpy(copy.data(), bytes, size);
    return copy;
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
        if (bytes != nullptr && size != 0) {
            contents->assemblyBytes.assign(static_cast<const char*>(bytes), size);
        } else {
            contents->assemblyBytes.clear();
        }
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
    target.insert_or_assign(std::move(key), copyBytes(bytes, size));
    return true;
}

} // namespace Korvane::Details
