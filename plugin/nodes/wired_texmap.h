// The texture map last wired to one image input of a graph texture map,
// held by a reference of its own. The run-time block that also refers to it
// is rebuilt empty after a preset, a reload or a reset, and the host deletes
// an object nothing refers to: this reference keeps the map until the node
// wires it back (GetSubTexmap), another map replaces it, or the node goes.
// A map the host deletes anyway reads null.
#pragma once

#include <ref.h>
#include <stdmat.h>

namespace Zel::Max::Nodes {

class WiredTexmap {
public:
    WiredTexmap() = default;
    WiredTexmap(const WiredTexmap&) = delete;
    WiredTexmap& operator=(const WiredTexmap&) = delete;

    // Refers to map instead (null: to nothing); the map held before goes
    // when nothing else refers to it.
    WiredTexmap& operator=(Texmap* map)
    {
        holder_.SetRef(map);
        return *this;
    }
    Texmap* Get() const { return static_cast<Texmap*>(holder_.GetRef()); }
    operator Texmap*() const { return Get(); }

private:
    SingleRefMaker holder_;
};

} // namespace Zel::Max::Nodes
