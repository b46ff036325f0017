// The library entry and the six plug-in entry functions the host's plug-in
// loader calls, with the order of work at start-up and shut-down.
#include "connector/component/connector_component.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/install_info.h"
#include "plugin/core/menu_manager_class_desc.h"
#include "plugin/core/output_node_class_desc.h"
#include "plugin/core/plugin_library.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/core/resource_strings.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/core/string_ids.h"
#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/ui/drag_and_drop.h"
#include "plugin/ui/plugin_menu.h"

#include <plugapi.h>
#include <windows.h>

#define QNT_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Zel::Max;

namespace {

// The host SDK version word the plug-in is built against: release 29000,
// API 70, revision 0.
constexpr ULONG kSdkVersion = 0x71484600;
constexpr int kClassCount = 3;

} // namespace

QNT_PLUGIN_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        KeepPluginModule(module);
        DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

QNT_PLUGIN_EXPORT const MCHAR* LibDescription()
{
    static const MSTR description = LoadResourceString(IDS_LIB_DESCRIPTION);
    return description.data();
}

QNT_PLUGIN_EXPORT int LibNumberClasses() { return kClassCount; }

QNT_PLUGIN_EXPORT ClassDesc* LibClassDesc(int index)
{
    switch (index) {
    case 0:
        return Attributes::GetGraphNodeClassDesc();
    case 1:
        return Attributes::GetOutputNodeClassDesc();
    case 2:
        return Attributes::GetMenuManagerClassDesc();
    default:
        return nullptr;
    }
}

QNT_PLUGIN_EXPORT ULONG LibVersion() { return kSdkVersion; }

QNT_PLUGIN_EXPORT int LibInitialize()
{
    UI::GetPluginMenu().RegisterMenuNotification();

    MSTR pluginFolder = PluginFolderOf(GetPluginModule());

    int engine = GetEngineInUse(*GetRendererSettings());
    MSTR enginePath = pluginFolder + MSTR(engine == kEngineCpu ? u"../bin/quintaria_sse2_blend.dll"
                                                               : u"../bin/quintaria_d3d11_blend.dll");
    HMODULE engineModule = LoadLibraryIfNamed(enginePath);
    if (engineModule == nullptr) {
        return FALSE;
    }

    MSTR installRoot = pluginFolder + MSTR(u"../");
    SetEngineModule(engineModule);
    if (theInstallInfo == nullptr) {
        theInstallInfo = std::make_unique<InstallInfo>();
    }
    theInstallInfo->Assign(installRoot, "Velmora", "", "");

    RegisterSceneLoadNotifications();
    RegisterProjectFolderNotification(&Nodes::GraphNodeParamsDesc);
    // Package files dropped on the host's main window reach the drop handler.
    UI::InstallDropHandler();

    // The live link's library is loaded by path; without it the plug-in
    // still starts.
    Connector::InitConnectorComponent(LoadLibraryIfNamed(pluginFolder + MSTR(u"quintaria_connector.dll")));
    Connector::RegisterConnectorNotifications();
    return TRUE;
}

QNT_PLUGIN_EXPORT int LibShutdown()
{
    UI::GetPluginMenu().UnRegisterMenuNotification();
    // The settings dialog goes while Qt still exists, the drop handler
    // before the library that holds it.
    UI::GetPluginMenu().DeleteSettingsDialog();
    UI::RemoveDropHandler();
    Connector::ShutdownConnectorComponent();
    DestroyRenderService();
    ReleaseRendererSettings();
    UnRegisterProjectFolderNotification();
    UnRegisterSceneLoadNotifications();
    theInstallInfo.reset();
    return TRUE;
}
