// The menu manager's global utility plug-in and the action callback of the
// plug-in's action table: one static object that the host starts once per
// session, that builds the "Quintaria" sub-menu when the host announces its
// menus (notification 288) and that runs the menu's fifteen commands.
#pragma once

#include <MaxGuid.h>
#include <actiontable.h>
#include <gup.h>

#include <memory>

struct NotifyInfo;

namespace Zel::Max::UI {

namespace Dialogs {
class SettingsDialog;
}

class PluginMenu : public GUP, public ActionCallback {
public:
    PluginMenu();
    ~PluginMenu() override;
    PluginMenu(const PluginMenu&) = delete;
    PluginMenu& operator=(const PluginMenu&) = delete;

    // Kept by the host for the whole session.
    DWORD Start() override { return GUPRESULT_KEEP; }
    void Stop() override {}
    // The object is static: the host's delete does nothing.
    void DeleteThis() override {}

    // Runs menu command id: 1 the settings dialog (TRUE), 2 to 12 their
    // scripts (the script's answer), 13 and 14 web pages and 15 the About
    // dialog (FALSE), anything else FALSE.
    BOOL ExecuteAction(int id) override;

    // The settings dialog opened last, null before the first.
    Dialogs::SettingsDialog* SettingsDialog() const { return settingsDialog_.get(); }
    // Deletes the settings dialog while Qt still exists (at shut-down).
    void DeleteSettingsDialog();

    void RegisterMenuNotification();
    void UnRegisterMenuNotification();

private:
    std::unique_ptr<Dialogs::SettingsDialog> settingsDialog_;
};

// The ids of the host's main menu bar, of the "Quintaria" sub-menu, of the
// host entry the sub-menu is placed at, and of the sub-menu's fifteen items;
// built from their texts with the other static objects.
struct PluginMenuItemIds {
    PluginMenuItemIds();
    MaxSDK::MaxGuid mainMenuBar;
    MaxSDK::MaxGuid subMenu;
    MaxSDK::MaxGuid subMenuPosition;
    MaxSDK::MaxGuid items[15];
};
extern const PluginMenuItemIds thePluginMenuItemIds;

PluginMenu& GetPluginMenu();

// Handler of notification 288: builds the menu of the plug-in's menu object
// whatever the parameter is.
void OnMenuNotification(void* param, NotifyInfo* info);
// Builds the "Quintaria" sub-menu when the notification is 288, whose call
// parameter is the host's menu manager; anything else is ignored.
void BuildPluginMenu(PluginMenu* menu, NotifyInfo* info);

} // namespace Zel::Max::UI
