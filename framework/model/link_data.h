// What a package contributes to the renderer's link session. The renderer
// asks the link data of every graph it rebuilds to push itself into the
// session; the assembly kind holds one package's assembly bytes and pushes
// them as one memory source. Link data is shared by reference count between
// the package description and the renderer's graph states, and its bytes
// never change after construction.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane::Details {

class RelinkContext;

class LinkData {
public:
    LinkData() = default;
    LinkData(const LinkData&) = delete;
    LinkData& operator=(const LinkData&) = delete;
    virtual ~LinkData();

    // Pushes this link data into the context's link session; true on success.
    virtual bool pushTo(RelinkContext& context) = 0;
    // The assembly bytes held, or null for kinds that hold none.
    virtual const Text* assemblyBytes() const;
};

class LinkDataAssembly final : public LinkData {
public:
    // Takes over the bytes.
    explicit LinkDataAssembly(Text&& bytes);
    // Copies `size` bytes from `bytes`; a null pointer gives no bytes.
    LinkDataAssembly(const void* bytes, std::uint64_t size);

    // Adds the bytes as one memory source tagged with the context's graph
    // state uid; true exactly when the linker accepts it. The linker copies
    // what it keeps.
    bool pushTo(RelinkContext& context) override;
    const Text* assemblyBytes() const override { return &bytes_; }

private:
    Text bytes_;
};

} // namespace Korvane::Details
