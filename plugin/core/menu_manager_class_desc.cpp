/*
 * Offers the plug-in's menu to the host as a global utility: Create clears the file-drop state
 * before it returns the shared menu object, and the action table is built when first asked for.
 */
#include "plugin/core/menu_manager_class_desc.h"

#include "plugin/core/string_ids.h"
#include "plugin/ui/drag_and_drop.h"
#include "plugin/ui/menu_action_table.h"
#include "plugin/ui/plugin_menu.h"

namespace Zel::Max::Attributes {

MenuManagerClassDesc::MenuManagerClassDesc() : PluginClassDesc(IDS_MENU_MANAGER_CLASS_NAME, IDS_CATEGORY_MATERIALS) {}

void* MenuManagerClassDesc::Create(BOOL)
{
    UI::ClearFileDropState();
    // Converted to GUP before becoming void*, because the host casts back to that base.
    return static_cast<GUP*>(&UI::GetPluginMenu());
}

ActionTable* MenuManagerClassDesc::GetActionTable(int index)
{
    if (index != 0) {
        return nullptr;
    }
    if (actionTable_ == nullptr) {
        actionTable_ = new UI::MenuActionTable();
    }
    return actionTable_;
}

MenuManagerClassDesc* GetMenuManagerClassDesc()
{
    static MenuManagerClassDesc desc;
    return &desc;
}

} // namespace Zel::Max::Attributes
