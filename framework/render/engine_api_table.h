// The engine's 27 entry points resolved by name from its module, with the
// version record the engine reported when it was loaded. Every engine call
// of the renderer goes through this table.
#pragma once

#include "framework/render/engine_api.h"

#include <windows.h>

namespace Korvane::Details {

class EngineApiTable {
public:
    // Empty: every pointer null, zero version record.
    EngineApiTable() { clear(); }

    // Resolves every name in order, asks the engine for its version and
    // accepts an API level of kEngineMinApiLevel or higher; only then are the
    // pointers and the record copied in. A module without one of the names
    // or with a lower level leaves the table as it was; a null module clears
    // the pointers (the version record keeps its bytes).
    bool load(HMODULE module);
    void clear();

    bool loaded() const { return entries_[0] != nullptr; }
    FARPROC entry(std::uint32_t index) const { return entries_[index]; }
    const EngineVersionRecord& version() const { return version_; }

    // Calls entry I with its own shape.
    template <std::uint32_t I, class... A>
    auto call(A... arguments) const
    {
        return reinterpret_cast<typename EntryType<I>::type>(entries_[I])(arguments...);
    }

private:
    FARPROC entries_[kEngineEntryCount];
    EngineVersionRecord version_;
};

} // namespace Korvane::Details
