// The menu manager's global utility plug-in: one static object that the
// host starts once per session and that builds the plug-in's menu when the
// host announces its menus (notification 288).
#pragma once

#include <gup.h>

struct NotifyInfo;

namespace Zel::Max::UI {

class PluginMenu : public GUP {
public:
    // Kept by the host for the whole session.
    DWORD Start() override { return GUPRESULT_KEEP; }
    void Stop() override {}
    // The object is static: the host's delete does nothing.
    void DeleteThis() override {}

    void RegisterMenuNotification();
    void UnRegisterMenuNotification();
};

PluginMenu& GetPluginMenu();

// Handler of notification 288; the call parameter is the host's menu manager.
void BuildPluginMenu(void* param, NotifyInfo* info);

} // namespace Zel::Max::UI
