/*
 * Adds the plug-in's sub-menu to the host's menu bar and runs the command the user picks there.
 * The host's menu notification reaches OnMenuNotification, which hands the one PluginMenu object
 * to BuildPluginMenu; that makes the object the callback of the action table and creates an action
 * for each row of kMenuItems. A picked action comes back to ExecuteAction as the row's command
 * number, which leads to a dialog, a script or a web page. RegisterMenuNotification has to run
 * before the host announces its menus, or the sub-menu is not built.
 */
#include "plugin/ui/plugin_menu.h"

#include "plugin/core/plugin_scripts.h"
#include "plugin/ui/about_dialog.h"
#include "plugin/ui/menu_action_table.h"
#include "plugin/ui/release_info.h"
#include "plugin/ui/settings_dialog.h"

#include <ICuiMenuManager.h>
#include <maxapi.h>
#include <notify.h>

#include <algorithm>
#include <array>

namespace Zel::Max::UI {

namespace {

// One row of the sub-menu; the row's index also selects its GUID in PluginMenuItemIds::items.
struct MenuItem {
    const char* id;
    // The number under which the action is created and which ExecuteAction receives.
    int command;
    const char16_t* title;
};

// The sub-menu's items, in order.
constexpr MenuItem kMenuItems[kActionCount] = {
    {"afed4974-9685-4da1-b3ad-0332f6f27068", 1, u"Quintaria Settings..."},
    {"48c2053e-3f67-43ee-8502-8bd566c75b4a", 2, u"Quintaria Batch Import..."},
    {"3f14d578-da18-40b4-99e4-86a463df1220", 3, u"Quintaria To OpenPBR"},
    {"d71c1f10-199e-4480-b186-71ee6685f4c2", 4, u"Quintaria To Arnold"},
    {"31e11f4b-7756-4d3f-9487-a962813084fe", 5, u"Quintaria To Vray"},
    {"8abe5aac-b993-417b-aeb5-62c753d64cec", 6, u"Quintaria To Vray OpenPBR"},
    {"536e1273-4346-437f-bf0c-f3bd597ca8b5", 7, u"Quintaria To Octane 3.06"},
    {"39957c98-8027-4452-ba45-4de7fbb2ba61", 8, u"Quintaria To Corona"},
    {"ac7e7ba2-53a5-4ed7-a571-cf9cfe0c18c7", 9, u"Quintaria To Redshift"},
    {"cb7daffb-427d-4ea1-8ab4-37e25920d32a", 10, u"Quintaria To Physical Material"},
    {"fd2e2539-4056-4fb7-937a-dd4f7ec92b17", 11, u"Quintaria to PBR (Spec/Gloss)"},
    {"5f4d6712-6f04-4060-a3e9-4d3d5624ce9d", 12, u"Quintaria to PBR (Metal/Rough)"},
    {"2fbb63c3-3358-432b-8a85-28e494847e12", 13, u"Quintaria Website"},
    {"505c7776-0605-488f-b756-0dd9a90ac44d", 14, u"Quintaria 3D Assets"},
    {"9b52f338-9379-4acc-a2a5-d1f38a5366b9", 15, u"About Quintaria in 3ds Max..."},
};

constexpr int kScriptCount = 13;

// Entry k is the script of command k + 2; the last two serve no command.
const std::array<MSTR, kScriptCount>& ScriptTable()
{
    static const std::array<MSTR, kScriptCount> scripts = {
        MSTR(u"scripts\\QuintariaBatchLoad.ms"),
        MSTR(u"scripts\\QuintariaToOpenPBR.ms"),
        MSTR(u"scripts\\QuintariaToArnold.ms"),
        MSTR(u"scripts\\QuintariaToVRay.ms"),
        MSTR(u"scripts\\QuintariaToVrayOpenPBR.ms"),
        MSTR(u"scripts\\QuintariaToOctane.ms"),
        MSTR(u"scripts\\QuintariaToCorona.ms"),
        MSTR(u"scripts\\QuintariaToRedshift.ms"),
        MSTR(u"scripts\\QuintariaToPhysical.ms"),
        MSTR(u"scripts\\QuintariaToPBRSpecGloss.ms"),
        MSTR(u"scripts\\QuintariaToPBRMetalRough.ms"),
        MSTR(),
        MSTR(),
    };
    return scripts;
}

void OpenWebPage(const char16_t* url)
{
    constexpr int kShowNormal = 1;
    ShellExecuteW(nullptr, u"open", url, nullptr, nullptr, kShowNormal);
}

} // namespace

// Parses the GUID texts into the ids the menu calls need. kMenuItems is constexpr, so it is ready
// however early this static object is built.
PluginMenuItemIds::PluginMenuItemIds()
    : mainMenuBar("b4779ebb-a6f0-4815-9777-57c01c0b584c"), subMenu("d5ec63b2-430c-45e3-8d35-9bea5326e58d"),
      subMenuPosition("cee8f758-2199-411b-81e7-d3ff4a80d143")
{
    // items has 15 slots, so kActionCount must not grow past that unless the array grows too.
    for (int i = 0; i < kActionCount; ++i) {
        items[i] = MaxSDK::MaxGuid(kMenuItems[i].id);
    }
}

PluginMenu& GetPluginMenu()
{
    // Destroyed at process exit, when Qt may be gone, so DeleteSettingsDialog has to empty
    // settingsDialog_ earlier.
    static PluginMenu menu;
    return menu;
}

PluginMenu::PluginMenu() = default;

// Defined here because unique_ptr needs the complete SettingsDialog to delete it, and the header
// only declares that class.
PluginMenu::~PluginMenu() = default;

void PluginMenu::DeleteSettingsDialog() { settingsDialog_.reset(); }

BOOL PluginMenu::ExecuteAction(int id)
{
    if (id == kCmdSettings) {
        // A new dialog each time, so that it starts from the settings as they are now. The
        // assignment deletes the previous one, open or not, with any changes not applied. show()
        // returns at once, which is why a member has to keep the dialog alive.
        settingsDialog_ = std::make_unique<Dialogs::SettingsDialog>();
        settingsDialog_->show();
        return TRUE;
    }
    if (id >= kCmdBatchImport && id <= kCmdLastScript) {
        // The first script command maps to entry 0 of the table: command 4 gives index 2,
        // QuintariaToArnold.ms.
        return RunPluginScript(ScriptTable()[static_cast<std::size_t>(id - kCmdBatchImport)]) ? TRUE : FALSE;
    }
    switch (id) {
    case kCmdWebSite:
        OpenWebPage(Release::kWebSiteUrl);
        return FALSE;
    case kCmdAssetLibrary:
        OpenWebPage(Release::kAssetLibraryUrl);
        return FALSE;
    case kCmdAbout:
        Dialogs::OpenAboutDialog();
        return FALSE;
    default:
        return FALSE;
    }
}

void PluginMenu::RegisterMenuNotification() { RegisterNotification(OnMenuNotification, this, NOTIFY_MENU_BUILD); }

// Names the same function, object and code as the registration, so that the host can find the
// entry to remove.
void PluginMenu::UnRegisterMenuNotification() { UnRegisterNotification(OnMenuNotification, this, NOTIFY_MENU_BUILD); }

void OnMenuNotification(void*, NotifyInfo* info)
{
    if (info != nullptr && info->intcode == NOTIFY_MENU_BUILD) {
        BuildPluginMenu(&GetPluginMenu(), info);
    }
}

void BuildPluginMenu(PluginMenu* menu, NotifyInfo* info)
{
    constexpr int kCodes[] = {NOTIFY_MENU_BUILD};
    if (info == nullptr || std::find(std::begin(kCodes), std::end(kCodes), info->intcode) == std::end(kCodes)) {
        return;
    }
    auto* manager = static_cast<MaxSDK::CUI::ICuiMenuManager*>(info->callParam);
    if (manager == nullptr) {
        return;
    }
    MaxSDK::CUI::ICuiMenu* mainMenuBar = manager->GetMenuById(thePluginMenuItemIds.mainMenuBar);
    if (mainMenuBar == nullptr) {
        return;
    }
    MaxSDK::CUI::ICuiMenu* subMenu =
        mainMenuBar->CreateSubMenu(thePluginMenuItemIds.subMenu, u"Quintaria", thePluginMenuItemIds.subMenuPosition);
    if (subMenu == nullptr) {
        return;
    }
    // Ties the table to its callback; without it, picking one of the actions created below would
    // not reach ExecuteAction.
    if (IActionManager* actions = GetCOREInterface()->GetActionManager()) {
        actions->ActivateActionTable(static_cast<ActionCallback*>(menu), kActionTableId);
    }
    for (int i = 0; i < kActionCount; ++i) {
        subMenu->CreateAction(thePluginMenuItemIds.items[i], kActionTableId, kMenuItems[i].command,
                              kMenuItems[i].title, MaxSDK::MaxGuid());
    }
}

} // namespace Zel::Max::UI
