// Actions: a plug-in publishes its commands as an action table (ids, texts
// from its string table, icons) and runs them through an action callback.
// The host registers the tables the class descriptors give it when it loads
// a plug-in; ActivateActionTable binds a callback to a registered table, and
// a menu item or shortcut then runs a command through ExecuteAction.
#pragma once

#include "strclass.h"

#include <memory>
#include <vector>

using ActionTableId = int;
using ActionContextId = int;

// One command of a table: its id and the string-table ids of its texts.
struct ActionDescription {
    int mCmdID;
    int mDescriptionResourceID;
    int mShortNameResourceID;
    int mCategoryResourceID;
};

// An icon the host shows for a command.
class MAXSDK_API MaxIcon {
public:
    virtual ~MaxIcon() = default;
};

// An icon read from a named image file or Qt resource path.
class MAXSDK_API MaxBmpFileIcon : public MaxIcon {
public:
    explicit MaxBmpFileIcon(const MCHAR* iconName) : name_(iconName) {}
    const MSTR& GetIconName() const { return name_; }

private:
    MSTR name_;
};

class ActionTable;

class MAXSDK_API ActionItem {
public:
    ActionItem(ActionTable* table, int id, MSTR description, MSTR shortName, MSTR category)
        : table_(table), id_(id), description_(std::move(description)), shortName_(std::move(shortName)),
          category_(std::move(category))
    {
    }
    int GetId() const { return id_; }
    ActionTable* GetTable() const { return table_; }
    void GetDescriptionText(MSTR& text) const { text = description_; }
    void GetButtonText(MSTR& text) const { text = shortName_; }
    void GetMenuText(MSTR& text) const { text = shortName_; }
    void GetCategoryText(MSTR& text) const { text = category_; }

private:
    ActionTable* table_;
    int id_;
    MSTR description_;
    MSTR shortName_;
    MSTR category_;
};

class MAXSDK_API ActionCallback {
public:
    virtual ~ActionCallback() = default;
    // Runs command id; the answer is the command's own.
    virtual BOOL ExecuteAction(int id) = 0;
    virtual BOOL IsChecked(int) { return FALSE; }
    virtual BOOL IsEnabled(int) { return TRUE; }
    ActionTable* GetTable() const { return table_; }
    void SetTable(ActionTable* table) { table_ = table; }

private:
    ActionTable* table_ = nullptr;
};

class MAXSDK_API ActionTable {
public:
    // With descriptions given, builds the actions at once (BuildActionTable).
    ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL defaults = nullptr,
                int numIds = 0, ActionDescription* ops = nullptr, HINSTANCE module = nullptr);
    virtual ~ActionTable();
    ActionTable(const ActionTable&) = delete;
    ActionTable& operator=(const ActionTable&) = delete;

    // One action per description, in order, with its three texts read from
    // the module's string table (empty texts for missing ids).
    void BuildActionTable(HACCEL defaults, int numIds, ActionDescription* ops, HINSTANCE module);

    ActionTableId GetId() const { return id_; }
    ActionContextId GetContextId() const { return contextId_; }
    const MSTR& GetName() const { return name_; }
    int Count() const { return static_cast<int>(items_.size()); }
    ActionItem* operator[](int index) const;
    // The action with that command id, null when none.
    ActionItem* GetAction(int cmdId) const;
    // The command's icon, null for none (this base offers none).
    virtual MaxIcon* GetIcon(int cmdId);
    ActionCallback* GetCallback() const { return callback_; }
    void SetCallback(ActionCallback* callback) { callback_ = callback; }

private:
    ActionTableId id_;
    ActionContextId contextId_;
    MSTR name_;
    std::vector<std::unique_ptr<ActionItem>> items_;
    ActionCallback* callback_ = nullptr;
};

// The host's action manager (Interface::GetActionManager). Tables stay
// registered until their plug-in is unloaded; nothing here deletes a table.
class MAXSDK_API IActionManager {
public:
    static IActionManager& Instance();
    // Host side: the host registers each table a loaded plug-in's class
    // descriptors give it (a table already registered is kept once).
    void RegisterActionTable(ActionTable* table);
    void UnregisterActionTable(ActionTable* table);
    int NumActionTables() const { return static_cast<int>(tables_.size()); }
    ActionTable* GetTable(int index) const;
    ActionTable* FindTable(ActionTableId id) const;
    // Binds the callback to the registered table; FALSE when none has that id.
    BOOL ActivateActionTable(ActionCallback* callback, ActionTableId id);
    BOOL DeactivateActionTable(ActionCallback* callback, ActionTableId id);
    // Runs a command as a menu item does: FALSE when the table is missing or
    // has no callback, else the callback's answer.
    BOOL ExecuteAction(ActionTableId id, int cmdId);

private:
    std::vector<ActionTable*> tables_;
};
