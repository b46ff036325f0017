/*
 * Keeps a list of registered action tables and routes a command, given as a table id and a command
 * id, to the callback attached to that table. A table must be registered before it can be
 * activated, and activated before its commands run. The list holds plain pointers and deletes none
 * of them.
 */
#include <actiontable.h>

#include <algorithm>

IActionManager& IActionManager::Instance()
{
    static IActionManager manager;
    return manager;
}

void IActionManager::RegisterActionTable(ActionTable* table)
{
    // Null must stay out because FindTable dereferences each entry unchecked.
    if (table != nullptr && std::find(tables_.begin(), tables_.end(), table) == tables_.end()) {
        tables_.push_back(table);
    }
}

void IActionManager::UnregisterActionTable(ActionTable* table)
{
    // Deactivate first: once the table is gone from the list, DeactivateActionTable can't find it
    // by id and answers FALSE.
    tables_.erase(std::remove(tables_.begin(), tables_.end(), table), tables_.end());
}

ActionTable* IActionManager::GetTable(int index) const
{
    return index >= 0 && index < NumActionTables() ? tables_[static_cast<std::size_t>(index)] : nullptr;
}

ActionTable* IActionManager::FindTable(ActionTableId id) const
{
    // If two tables share an id, the one registered earlier wins.
    for (ActionTable* table : tables_) {
        if (table->GetId() == id) {
            return table;
        }
    }
    return nullptr;
}

BOOL IActionManager::ActivateActionTable(ActionCallback* callback, ActionTableId id)
{
    ActionTable* table = FindTable(id);
    if (table == nullptr || callback == nullptr) {
        return FALSE;
    }
    table->SetCallback(callback);
    callback->SetTable(table);
    return TRUE;
}

BOOL IActionManager::DeactivateActionTable(ActionCallback* callback, ActionTableId id)
{
    ActionTable* table = FindTable(id);
    // Only the callback now attached can detach: after A is replaced by B, deactivating A answers
    // FALSE and B stays.
    if (table == nullptr || table->GetCallback() != callback) {
        return FALSE;
    }
    table->SetCallback(nullptr);
    if (callback != nullptr) {
        callback->SetTable(nullptr);
    }
    return TRUE;
}

BOOL IActionManager::ExecuteAction(ActionTableId id, int cmdId)
{
    ActionTable* table = FindTable(id);
    if (table == nullptr || table->GetCallback() == nullptr) {
        return FALSE;
    }
    // FALSE can thus also be the callback's own answer, not just a missing table or callback.
    return table->GetCallback()->ExecuteAction(cmdId);
}
