// Every static object of the plug-in, in one translation unit so that they
// are built in this order when the library loads and destroyed in reverse
// order when it unloads:
//   1. the core script interface;
//   2. the graph texture map's script-interface descriptor;
//   3. the owning pointers of the render service and the settings;
//   4. the graph texture map's static parameter-block descriptors, each of
//      which adds itself to the class descriptor (so that descriptor is made
//      here and its first three block descriptors are these);
//   5. the output texture map's script interface, the menu's action-table
//      name and item ids, the package-file drop types;
//   6. the default package path record and the post-load node list;
//   7. the connector framework's registries.
// The framework's default allocation hooks are its own constant-initialised
// object and need no place here.
#include "connector/framework/framework_registries.h"
#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/output_node_class_desc.h"
#include "plugin/core/plugin_interface.h"
#include "plugin/core/preset_filepath_pb_accessor.h"
#include "plugin/core/qntar_filepath_pb_accessor.h"
#include "plugin/core/render_service.h"
#include "plugin/core/renderer_settings.h"
#include "plugin/core/scene_notifications.h"
#include "plugin/core/string_ids.h"
#include "plugin/nodes/graph_node_param_blocks.h"
#include "plugin/nodes/i_graph_node.h"
#include "plugin/nodes/i_output_node.h"
#include "plugin/ui/drag_and_drop.h"
#include "plugin/ui/menu_action_table.h"
#include "plugin/ui/plugin_menu.h"

namespace Zel::Max::Commands {

// 1. The core script interface, registered with the host as it is built.
PluginInterface thePluginInterface(Interface_ID(0x771529e3, 0x00d66495), u"IQuintaria", 0, nullptr, FP_CORE,
    PluginInterface::kSetGlobalX, u"SetGlobalX", 0, TYPE_VOID, 0, 1,
        u"New default width on import", 0, TYPE_INT, 0,
    PluginInterface::kSetGlobalY, u"SetGlobalY", 0, TYPE_VOID, 0, 1,
        u"New default height on import", 0, TYPE_INT, 0,
    PluginInterface::kGetUniqueQuintariaID, u"GetUniqueQuintariaID", 0, TYPE_INT, 0, 0,
    PluginInterface::kGetQuintariaVersion, u"GetQuintariaVersion", 0, TYPE_TSTR_BV, 0, 0,
    PluginInterface::kOpenQuintariaLauncher, u"OpenQuintariaLauncher", 0, TYPE_BOOL, 0, 0,
    PluginInterface::kOpenAboutDialog, u"OpenAboutDialog", 0, TYPE_BOOL, 0, 0,
    PluginInterface::kGetLinkerVersion, u"GetLinkerVersion", 0, TYPE_TSTR_BV, 0, 0,
    PluginInterface::kGetLinkerHash, u"GetLinkerHash", 0, TYPE_TSTR_BV, 0, 0,
    PluginInterface::kGetEngineVersion, u"GetEngineVersion", 0, TYPE_TSTR_BV, 0, 0,
    PluginInterface::kGetEngineHash, u"GetEngineHash", 0, TYPE_TSTR_BV, 0, 0,
    p_end);

// 2. The graph texture map's script interface: every function and argument
// without description, every argument input-only.
#define QNT_IN(name, type) name, 0, type, FPP_IN_PARAM
FPInterfaceDesc theGraphNodeInterfaceDesc(IQUINTARIATEXMAP_INTERFACE_ID, u"IQuintariaTexMap", 0,
    Attributes::GetGraphNodeClassDesc(), FP_MIXIN,
    IGraphNode::kSelectGraph, u"selectGraph", 0, TYPE_VOID, 0, 0,
    IGraphNode::kGetSourceFilePath, u"getSourceFilePath", 0, TYPE_TSTR_BV, 0, 0,
    IGraphNode::kGetCurrentPackageName, u"getCurrentPackageName", 0, TYPE_TSTR_BV, 0, 0,
    IGraphNode::kGetCurrentGraphName, u"getCurrentGraphName", 0, TYPE_TSTR_BV, 0, 0,
    IGraphNode::kSetPackageAndGraphNames, u"setPackageAndGraphNames", 0, TYPE_BOOL, 0, 2,
        QNT_IN(u"packageName", TYPE_TSTR_BR), QNT_IN(u"graphName", TYPE_TSTR_BR),
    IGraphNode::kReloadQuintaria, u"reloadQuintaria", 0, TYPE_VOID, 0, 0,
    IGraphNode::kResetInputsToDefault, u"resetInputsToDefault", 0, TYPE_VOID, 0, 0,
    IGraphNode::kGetOutputsNamesFromCurrentGraph, u"getOutputsNamesFromCurrentGraph", 0, TYPE_TSTR_TAB_BV, 0, 0,
    IGraphNode::kGetPresetIdentifiers, u"getPresetIdentifiers", 0, TYPE_TSTR_TAB_BV, 0, 0,
    IGraphNode::kSetInputColor, u"setInputColor", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_RGBA_BV), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputInt, u"setInputInt", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_INT), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputFloat, u"setInputFloat", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_FLOAT), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputBool, u"setInputBool", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_BOOL), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputComboSelection, u"setInputComboSelection", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_INT), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputVec2, u"setInputVec2", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_POINT2_BR), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputVec3, u"setInputVec3", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_POINT3_BR), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputVec4, u"setInputVec4", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_POINT4_BR), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kSetInputString, u"setInputString", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"newValue", TYPE_TSTR_BR), QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputColor, u"getInputColor", 0, TYPE_RGBA_BV, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputInt, u"getInputInt", 0, TYPE_INT, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputFloat, u"getInputFloat", 0, TYPE_FLOAT, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputBool, u"getInputBool", 0, TYPE_BOOL, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputComboSelection, u"getInputComboSelection", 0, TYPE_INT, 0, 1,
        QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputVec2, u"getInputVec2", 0, TYPE_POINT2_BV, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputVec3, u"getInputVec3", 0, TYPE_POINT3, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputVec4, u"getInputVec4", 0, TYPE_POINT4, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kGetInputString, u"getInputString", 0, TYPE_TSTR_BV, 0, 1, QNT_IN(u"inputIdentifier", TYPE_TSTR_BR),
    IGraphNode::kApplyValuesToSelectedPreset, u"ApplyValuesToSelectedPreset", 0, TYPE_VOID, 0, 0,
    IGraphNode::kCreatePreset, u"CreatePreset", 0, TYPE_VOID, 0, 1, QNT_IN(u"PresetName", TYPE_TSTR_BR),
    IGraphNode::kRemoveAllPresets, u"RemoveAllPresets", 0, TYPE_VOID, 0, 0,
    IGraphNode::kRemoveOnePreset, u"RemoveOnePreset", 0, TYPE_VOID, 0, 1, QNT_IN(u"PresetNameToRemove", TYPE_TSTR_BR),
    IGraphNode::kImportPreset, u"ImportPreset", 0, TYPE_VOID, 0, 1, QNT_IN(u"PresetFilePath", TYPE_TSTR_BR),
    IGraphNode::kImportConnectorPreset, u"ImportConnectorPreset", 0, TYPE_VOID, 0, 1,
        QNT_IN(u"PresetFilePath", TYPE_TSTR_BR),
    IGraphNode::kExportPreset, u"ExportPreset", 0, TYPE_VOID, 0, 1, QNT_IN(u"PresetFilePath", TYPE_TSTR_BR),
    IGraphNode::kExportPresetList, u"exportPresetList", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"PresetFilePath", TYPE_TSTR_BR), QNT_IN(u"PresetList", TYPE_TSTR_TAB_BR),
    IGraphNode::kBakeOutputsOfSelectedGraph, u"BakeOutputsOfSelectedGraph", 0, TYPE_VOID, 0, 2,
        QNT_IN(u"imageOutputFilePath", TYPE_TSTR_BR), QNT_IN(u"imageTypeExtention", TYPE_TSTR_BR),
    IGraphNode::kGetMaterialDependentCount, u"getMaterialDependentCount", 0, TYPE_INT, 0, 0,
    IGraphNode::kSetUsePhysicalSize, u"setUsePhysicalSize", 0, TYPE_BOOL, 0, 1, QNT_IN(u"value", TYPE_BOOL),
    IGraphNode::kUsePhysicalSize, u"usePhysicalSize", 0, TYPE_BOOL, 0, 0,
    IGraphNode::kGetCurrentGraphPhysicalSize, u"getCurrentGraphPhysicalSize", 0, TYPE_POINT3, 0, 0,
    IGraphNode::kGetUniqueID, u"getUniqueID", 0, TYPE_TSTR_BV, 0, 0,
    p_end);
#undef QNT_IN

FPInterfaceDesc* GetGraphNodeInterfaceDesc() { return &theGraphNodeInterfaceDesc; }

} // namespace Zel::Max::Commands

namespace Zel::Max {

// 3. Owning pointers.
std::unique_ptr<RenderService> theRenderService;
std::unique_ptr<RendererSettingsHolder> theRendererSettings;

} // namespace Zel::Max

namespace Zel::Max::Nodes {

// 4. Static parameter-block descriptors.
ParamBlockDesc2 GraphNodeParamsDesc(kParamsBlockId, u"params", 0, Attributes::GetGraphNodeClassDesc(),
    P_AUTO_CONSTRUCT | P_AUTO_UI, kParamsRefNo,
    /* package browser dialog */ 102, IDS_PACKAGE_BROWSER, 0, 0, nullptr,
    kQuintariaFilePathParam, u"QuintariaFilePath", TYPE_FILENAME, 0, IDS_PACKAGE_FILE_NAME,
        p_ui, TYPE_FILEOPENBUTTON, 1003,
        p_file_types, IDS_PACKAGE_FILE_TYPES,
        p_caption, IDS_BROWSE_PACKAGES,
        p_accessor, Attributes::GetQntarFilepathPBAccessor(),
        p_assetTypeID, 1,
        p_end,
    p_end);

ParamBlockDesc2 GraphNodeTweaksDesc(kTweaksBlockId, u"QuintariaDynamicTweaks", 0, Attributes::GetGraphNodeClassDesc(),
    0x0020,
    p_end);

ParamBlockDesc2 GraphNodePresetsDesc(kPresetsBlockId, u"Presets", 0, Attributes::GetGraphNodeClassDesc(),
    0x0400 | P_AUTO_CONSTRUCT, kPresetsRefNo,
    kExportPresetFilePathParam, u"ExportPresetFilePath", TYPE_FILENAME, 0, IDS_PRESET_FILE_NAME,
        p_file_types, IDS_PRESET_FILE_TYPES,
        p_caption, IDS_SAVE_PRESET,
        p_accessor, Attributes::GetPresetFilepathPBAccessor(),
        p_assetTypeID, 0,
        p_end,
    kImportPresetFilePathParam, u"ImportPresetFilePath", TYPE_FILENAME, 0, IDS_PRESET_FILE_NAME,
        p_file_types, IDS_PRESET_FILE_TYPES,
        p_caption, IDS_LOAD_PRESET,
        p_accessor, Attributes::GetPresetFilepathPBAccessor(),
        p_assetTypeID, 0,
        p_end,
    p_end);

} // namespace Zel::Max::Nodes

namespace Zel::Max::Commands {

// 5. The output texture map's script interface.
FPInterfaceDesc theOutputNodeInterfaceDesc(IQNTO_INTERFACE_ID, u"IQNTO", 0, Attributes::GetOutputNodeClassDesc(),
    FP_MIXIN,
    IOutputNode::kGetOutputName, u"getOutputName", 0, TYPE_TSTR_BV, 0, 0,
    IOutputNode::kGetParentGraphName, u"getParentGraphName", 0, TYPE_TSTR_BV, 0, 0,
    p_end);

FPInterfaceDesc* GetOutputNodeInterfaceDesc() { return &theOutputNodeInterfaceDesc; }

} // namespace Zel::Max::Commands

namespace Zel::Max::UI {

// 5. The menu's action-table name and item ids, the package-file drop types
// (each enters the host's table as it is built).
const MSTR theActionTableName(u"QuintariaActionTable");
const PluginMenuItemIds thePluginMenuItemIds;
QntarDropClipFormat theQntarDropClipFormat;
QntarFileDropType theQntarFileDropType;
QntarDragAndDropHandler theQntarDragAndDropHandler;

} // namespace Zel::Max::UI

namespace Zel::Max {

// 6. Records of the host notifications.
DefaultPackagePathRecord theDefaultPackagePathRecord;
ParamBlockRebuildList theParamBlockRebuildList;

} // namespace Zel::Max

namespace Quintaria::Connector::Framework::Details {

// 7. The connector framework's registries.
FrameworkRegistries theFrameworkRegistries;

} // namespace Quintaria::Connector::Framework::Details
