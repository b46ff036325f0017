// The class descriptor of the menu manager: a global utility plug-in that
// exists to install the plug-in's menu. Creating it hands out the one menu
// object and clears the host's file-drop state.
#pragma once

#include "plugin/core/texmap_class_desc.h"

namespace Zel::Max::Attributes {

constexpr Class_ID kMenuManagerClassId(0x18f74f53, 0x51d0461a);

class MenuManagerClassDesc : public PluginClassDesc {
public:
    MenuManagerClassDesc();
    int IsPublic() override { return 0; }
    void* Create(BOOL loading = FALSE) override;
    SClass_ID SuperClassID() override { return GUP_CLASS_ID; }
    Class_ID ClassID() override { return kMenuManagerClassId; }
    const MCHAR* InternalName() override { return u"Quintaria2MenuManager"; }
    int NumActionTables() override { return 1; }
    // The menu's action table, made on the host heap on the first request
    // and kept (the host owns it); null for any index but 0.
    ActionTable* GetActionTable(int index) override;

private:
    ActionTable* actionTable_ = nullptr;
};

MenuManagerClassDesc* GetMenuManagerClassDesc();

} // namespace Zel::Max::Attributes
