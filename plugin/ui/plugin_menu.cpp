#include "plugin/ui/plugin_menu.h"

#include <notify.h>

namespace Zel::Max::UI {

PluginMenu& GetPluginMenu()
{
    static PluginMenu menu;
    return menu;
}

void PluginMenu::RegisterMenuNotification() { RegisterNotification(BuildPluginMenu, this, NOTIFY_MENU_BUILD); }

void PluginMenu::UnRegisterMenuNotification() { UnRegisterNotification(BuildPluginMenu, this, NOTIFY_MENU_BUILD); }

void BuildPluginMenu(void*, NotifyInfo*)
{
    // The plug-in adds no menu entries yet; the registration is in place so
    // the host's announcement reaches the plug-in from the first session on.
}

} // namespace Zel::Max::UI
