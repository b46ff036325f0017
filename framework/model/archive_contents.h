// What the package-reading linker session hands back through its callbacks
// while a package description is built from archive bytes: the description
// text, the assembly bytes, and the icons and resources by relative path.
// The assembly is only borrowed: the session only reads packages and keeps
// the last assembly it extracted until its destruction, so the reader copies
// the one that stands at the end of the walk once, while the session still
// lives, instead of copying each assembly as it arrives.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

class LinkSession;

namespace Korvane::Details {

struct ArchiveContents {
    using Bytes = Vector<std::uint8_t>;

    Text descriptionText;
    // The last assembly handed over, in the session's keeping (null: none).
    const void* assembly = nullptr;
    std::uint64_t assemblySize = 0;
    Map<WideText, Bytes> icons;
    Map<WideText, Bytes> resources;
};

// Linker callback 2: a ".xml" entry; a later one replaces an earlier one.
bool onArchiveDescription(LinkSession* session, const char16_t* name, const char* text);
// Linker callback 3: an accepted assembly; a later one replaces an earlier one.
// Only the view is kept (see above).
bool onArchiveAssembly(LinkSession* session, const char16_t* name, const void* bytes, std::uint64_t size);
// Linker callback 6: a resource by its path relative to the graph folder. A
// top-level ".png" entry is an icon, anything else a resource; a later entry
// of the same path replaces an earlier one.
bool onArchiveResource(LinkSession* session, const char16_t* path, const void* bytes, std::uint64_t size);

// Whether a resource path names an icon: no '/', more than four code units,
// ending with ".png" (exact case).
bool isIconPath(std::u16string_view path);

} // namespace Korvane::Details
