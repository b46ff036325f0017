/*
 * Finds where the current value of a uid is stored and updates it there. Each lookup walks the
 * scopes from the innermost outwards and falls back to the graph's bindings; translateUid and
 * renameUid both build on it. The binary searches rely on entry tables sorted by key and rename
 * lists sorted by the old uid.
 */
#include "framework/model/relink_context.h"

#include "framework/model/link_data_stacking.h"
#include "framework/model/uid_translation_scope.h"

#include <algorithm>

namespace Korvane::Details {

namespace {

UidTranslationScope::Entry* findEntry(UidTranslationScope::Table& table, std::uint32_t uid)
{
    auto it = std::lower_bound(table.begin(), table.end(), uid,
                               [](const UidTranslationScope::Entry& entry, std::uint32_t key) { return entry.key < key; });
    return (it != table.end() && it->key == uid) ? &*it : nullptr;
}

const LinkDataStacking::UidRename* findRename(const Vector<LinkDataStacking::UidRename>& renames, std::uint32_t uid)
{
    auto it = std::lower_bound(renames.begin(), renames.end(), uid,
                               [](const LinkDataStacking::UidRename& rename, std::uint32_t key) { return rename.from < key; });
    return (it != renames.end() && it->from == uid) ? &*it : nullptr;
}

} // namespace

std::uint32_t* RelinkContext::lookupTranslatedUid(bool isOutput, std::uint32_t uid, bool wantSlot)
{
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if ((*scope)->isSecondStage() == isOutput) {
            continue; // outputs before the second stage, inputs after it
        }
        UidTranslationScope::Table& table = isOutput ? (*scope)->outputTable() : (*scope)->inputTable();
        if (UidTranslationScope::Entry* entry = findEntry(table, uid)) {
            // The innermost hit ends the search. Without wantSlot, the null makes translateUid
            // return the uid it was given.
            return wantSlot ? &entry->current : nullptr;
        }
        const LinkDataStacking& source = *(*scope)->source();
        if (const auto* rename = findRename(isOutput ? source.outputRenames() : source.inputRenames(), uid)) {
            // From here outwards the uid goes by its new name: after a rename of 7 to 12, the
            // remaining scopes and the bindings are searched for 12.
            uid = rename->to;
        }
    }
    return bindings != nullptr ? bindings->findTranslatedUid(isOutput, uid) : nullptr;
}

std::uint64_t RelinkContext::translateUid(bool isOutput, std::uint32_t uid, bool wantSlot)
{
    std::uint32_t* slot = lookupTranslatedUid(isOutput, uid, wantSlot);
    // Bit 32 tells a slot holding 0 from no slot at all; a slot holding 5 gives 0x100000005.
    return slot != nullptr ? ((std::uint64_t{1} << 32) | *slot) : uid;
}

std::uint32_t* RelinkContext::renameUid(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
{
    std::uint32_t* slot = lookupTranslatedUid(kind == 0, oldUid, true);
    if (slot != nullptr) {
        *slot = newUid;
    }
    return slot;
}

} // namespace Korvane::Details
