#include "plugin/core/menu_manager_class_desc.h"

#include "plugin/core/string_ids.h"
#include "plugin/ui/plugin_menu.h"

#include <DragAndDrop.h>

namespace Zel::Max::Attributes {

MenuManagerClassDesc::MenuManagerClassDesc() : PluginClassDesc(IDS_MENU_MANAGER_CLASS_NAME, IDS_CATEGORY_MATERIALS) {}

void* MenuManagerClassDesc::Create(BOOL)
{
    FileDropType::drag_setting = MSTR();
    FileDropType::current_package.Clear();
    DropType::current_dataobject = nullptr;
    DropType::loaded = false;
    return static_cast<GUP*>(&UI::GetPluginMenu());
}

MenuManagerClassDesc* GetMenuManagerClassDesc()
{
    static MenuManagerClassDesc desc;
    return &desc;
}

} // namespace Zel::Max::Attributes
