// Follows the uids named by a stacking link data while its two graphs are
// added to a link session, so that the wires and merges made afterwards use
// the uids under which the linker kept them. A scope lives on the stack of
// the link data's push; constructing it pushes it on its relink context and
// destroying it pops it.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <cstdint>

namespace Korvane::Details {

class LinkDataStacking;
class RelinkContext;

class UidTranslationScope {
public:
    struct Entry {
        std::uint32_t key;
        std::uint32_t current;
    };
    using Table = Vector<Entry>;

    // Appends the scope to the context's stack and builds both tables, every
    // entry (uid, uid): inputs from the connections' input uids and the
    // merged uids, outputs from the connections' output uids and the extra
    // output uids; both ascending.
    UidTranslationScope(RelinkContext& context, const LinkDataStacking& source);
    // Removes the last scope of the context's stack (this one).
    ~UidTranslationScope();
    UidTranslationScope(const UidTranslationScope&) = delete;
    UidTranslationScope& operator=(const UidTranslationScope&) = delete;

    // (1 << 32) | the current uid of the entry keyed `uid`; the uid itself
    // when the table has no such key.
    std::uint64_t translateUid(const Table& table, std::uint32_t uid) const;

    // Set once the first of the two graphs has been pushed: from then on the
    // scope answers input lookups, before that output lookups.
    void markSecondStage() { secondStage_ = 1; }
    bool isSecondStage() const { return secondStage_ != 0; }

    const LinkDataStacking* source() const { return source_; }
    Table& inputTable() { return inputTable_; }
    Table& outputTable() { return outputTable_; }
    const Table& inputTable() const { return inputTable_; }
    const Table& outputTable() const { return outputTable_; }

private:
    const LinkDataStacking* source_;
    Table inputTable_;
    Table outputTable_;
    RelinkContext* context_;
    std::uint8_t secondStage_ = 0;
};

} // namespace Korvane::Details
