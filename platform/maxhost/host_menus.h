// The host announcing its menus, as it does once its menu system is ready:
// the menus go back to the host's own, a driver may add host menus of its
// own, then notification 288 goes out with the menu manager as its call
// parameter. What the plug-ins built is read back from the menu tree.
#pragma once

#include <ICuiMenuManager.h>

#include <functional>
#include <string>

namespace MaxHost {

// Returns the menus built (MaxSDK::CUI::ICuiMenuManager::Describe).
std::string BuildMenus(const std::function<void(MaxSDK::CUI::ICuiMenuManager&)>& hostMenus = {});

} // namespace MaxHost
