// The host's menus: a tree of menus and items, each named by a MaxGuid. The
// main menu bar has a fixed id; plug-ins add sub-menus and action items to
// it when the host announces its menus (notification 288, whose call
// parameter is the menu manager). The stand-in keeps the tree as data, which
// the host driver reads back as the record of the menus built.
//
// Host behaviours chosen here:
// - An item is inserted before the item of this menu whose id is the given
//   position id; a nil position id, or one this menu does not hold, appends.
// - An id already used anywhere in the tree makes nothing (null).
// - An action item without a title shows the menu text of its action when
//   the action's table is registered, else no text.
// - Before each announcement the host goes back to its own menus
//   (ResetToDefault): the main menu bar with the host's menus File, Edit,
//   Tools, Rendering, Scripting and Help.
#pragma once

#include "MaxGuid.h"
#include "actiontable.h"
#include "strclass.h"

#include <memory>
#include <string>
#include <vector>

namespace MaxSDK::CUI {

class ICuiMenu;

class MAXSDK_API ICuiMenuItem {
public:
    enum class ItemType { Action, SubMenu, Separator };
    ICuiMenuItem(ItemType type, const MaxGuid& id, MSTR title);
    ~ICuiMenuItem();
    ItemType GetItemType() const { return type_; }
    const MaxGuid& GetId() const { return id_; }
    const MSTR& GetTitle() const { return title_; }
    ActionTableId GetActionTableId() const { return tableId_; }
    int GetActionId() const { return actionId_; }
    // The sub-menu of a sub-menu item, else null.
    ICuiMenu* GetSubMenu() const { return subMenu_.get(); }

private:
    friend class ICuiMenu;
    ItemType type_;
    MaxGuid id_;
    MSTR title_;
    ActionTableId tableId_ = 0;
    int actionId_ = 0;
    std::unique_ptr<ICuiMenu> subMenu_;
};

class MAXSDK_API ICuiMenu {
public:
    ICuiMenu(const MaxGuid& id, MSTR title) : id_(id), title_(std::move(title)) {}
    const MaxGuid& GetId() const { return id_; }
    const MSTR& GetTitle() const { return title_; }
    int NumItems() const { return static_cast<int>(items_.size()); }
    ICuiMenuItem* GetItem(int index) const;
    // Index of this menu's item with that id, -1 when none.
    int FindItemIndex(const MaxGuid& id) const;

    ICuiMenu* CreateSubMenu(const MaxGuid& id, const MCHAR* title, const MaxGuid& beforeId = MaxGuid());
    ICuiMenuItem* CreateAction(const MaxGuid& id, ActionTableId tableId, int actionId, const MCHAR* title = nullptr,
                               const MaxGuid& beforeId = MaxGuid());
    ICuiMenuItem* CreateSeparator(const MaxGuid& id, const MaxGuid& beforeId = MaxGuid());

    // The menu with that id in this menu's subtree (itself included).
    ICuiMenu* FindMenu(const MaxGuid& id);
    bool HoldsId(const MaxGuid& id) const;

private:
    ICuiMenuItem* insert(std::unique_ptr<ICuiMenuItem> item, const MaxGuid& beforeId);

    MaxGuid id_;
    MSTR title_;
    std::vector<std::unique_ptr<ICuiMenuItem>> items_;
    ICuiMenu* root_ = this; // the top of the tree this menu belongs to
};

class MAXSDK_API ICuiMenuManager {
public:
    static ICuiMenuManager& Instance();
    // The host's main menu bar: b4779ebb-a6f0-4815-9777-57c01c0b584c.
    static MaxGuid MainMenuBarId();
    ICuiMenu* GetMainMenuBar() { return mainMenuBar_.get(); }
    // Any menu of the tree by id, null when none.
    ICuiMenu* GetMenuById(const MaxGuid& id);

    // Host side: back to the host's own menus.
    void ResetToDefault();
    // The tree as text, one line per item, indented by depth:
    //   <position> <kind> <id> "<title>"[ <table id>/<command id>]
    // positions counting from 1 within their menu; the main menu bar first.
    std::string Describe() const;

private:
    ICuiMenuManager() { ResetToDefault(); }
    std::unique_ptr<ICuiMenu> mainMenuBar_;
};

} // namespace MaxSDK::CUI
