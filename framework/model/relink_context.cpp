// A stand-in for the renderer's relink context and uid translation scope, so
// the model's link data can be pushed in tests before the renderer exists.
// The scope behaves as the renderer's does; the context's graph bindings are
// a plain map from a uid to its translated uid.
#include "tests/framework/model/relink_context_double.h"

#include "framework/model/link_data_stacking.h"
#include "framework/render/uid_translation_scope.h"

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

void addEntry(UidTranslationScope::Table& table, std::uint32_t uid) { table.push_back({uid, uid}); }

void sortTable(UidTranslationScope::Table& table)
{
    std::sort(table.begin(), table.end(), [](const UidTranslationScope::Entry& a, const UidTranslationScope::Entry& b) {
        return a.key != b.key ? a.key < b.key : a.current < b.current;
    });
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
            return wantSlot ? &entry->current : nullptr;
        }
        const LinkDataStacking& source = *(*scope)->source();
        if (const auto* rename = findRename(isOutput ? source.outputRenames() : source.inputRenames(), uid)) {
            uid = rename->to;
        }
    }
    if (bindings == nullptr) {
        return nullptr;
    }
    auto& slots = isOutput ? bindings->outputs : bindings->inputs;
    auto found = slots.find(uid);
    return found != slots.end() ? &found->second : nullptr;
}

std::uint64_t RelinkContext::translateUid(bool isOutput, std::uint32_t uid, bool wantSlot)
{
    std::uint32_t* slot = lookupTranslatedUid(isOutput, uid, wantSlot);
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

UidTranslationScope::UidTranslationScope(RelinkContext& context, const LinkDataStacking& source)
    : source_(&source), context_(&context)
{
    context.scopes.push_back(this);
    for (const LinkDataStacking::Connection& connection : source.connections()) {
        addEntry(inputTable_, connection.inputUid);
        addEntry(outputTable_, connection.outputUid);
    }
    for (std::uint32_t uid : source.extraOutputUids()) {
        addEntry(outputTable_, uid);
    }
    for (const LinkDataStacking::MergedInput& merged : source.mergedInputs()) {
        addEntry(inputTable_, merged.mergedUid);
    }
    sortTable(inputTable_);
    sortTable(outputTable_);
}

UidTranslationScope::~UidTranslationScope() { context_->scopes.pop_back(); }

std::uint64_t UidTranslationScope::translateUid(const Table& table, std::uint32_t uid) const
{
    auto it = std::lower_bound(table.begin(), table.end(), uid,
                               [](const Entry& entry, std::uint32_t key) { return entry.key < key; });
    return (it != table.end() && it->key == uid) ? ((std::uint64_t{1} << 32) | it->current) : uid;
}

} // namespace Korvane::Details
