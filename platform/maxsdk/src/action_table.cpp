/*
 * Turns an array of ActionDescription records into ActionItem objects, looking up the three texts
 * of each in the module's resources by id. The constructor fills the table through
 * BuildActionTable when there is something to add. Items can then be found by position with
 * operator[] or by command id with GetAction; both return null on a miss and otherwise a pointer
 * the table still owns.
 */
#include <actiontable.h>

#include "module_text.h"

ActionTable::ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL defaults, int numIds,
                         ActionDescription* ops, HINSTANCE module)
    : id_(id), contextId_(contextId), name_(name)
{
    if (ops != nullptr && numIds > 0) {
        BuildActionTable(defaults, numIds, ops, module);
    }
}

ActionTable::~ActionTable() = default;

void ActionTable::BuildActionTable(HACCEL, int numIds, ActionDescription* ops, HINSTANCE module)
{
    for (int i = 0; ops != nullptr && i < numIds; ++i) {
        const ActionDescription& op = ops[i];
        // Appends, so a second call adds to the items already held.
        items_.push_back(std::make_unique<ActionItem>(this, op.mCmdID, moduleString(module, op.mDescriptionResourceID),
                                                      moduleString(module, op.mShortNameResourceID),
                                                      moduleString(module, op.mCategoryResourceID)));
    }
}

ActionItem* ActionTable::operator[](int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

ActionItem* ActionTable::GetAction(int cmdId) const
{
    // If two items share a command id, the one added first wins.
    for (const auto& item : items_) {
        if (item->GetId() == cmdId) {
            return item.get();
        }
    }
    return nullptr;
}

MaxIcon* ActionTable::GetIcon(int) { return nullptr; }
