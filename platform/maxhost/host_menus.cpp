/*
 * Rebuilds the menu tree from its defaults on each call, so menus from an earlier build do not
 * pile up.
 */
#include "host_menus.h"

#include <notify.h>

namespace MaxHost {

std::string BuildMenus(const std::function<void(MaxSDK::CUI::ICuiMenuManager&)>& hostMenus)
{
    auto& manager = MaxSDK::CUI::ICuiMenuManager::Instance();
    manager.ResetToDefault();
    if (hostMenus) {
        hostMenus(manager);
    }
    BroadcastNotification(NOTIFY_MENU_BUILD, &manager);
    return manager.Describe();
}

} // namespace MaxHost
