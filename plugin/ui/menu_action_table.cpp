/*
 * Hands the host one static table of command rows, whose texts are string ids looked up in the
 * plug-in's own module, and builds command icons when they are first asked for.
 */
#include "plugin/ui/menu_action_table.h"

#include "plugin/core/plugin_library.h"

namespace Zel::Max::UI {

namespace {

constexpr int kCategory = 19;

// Command, description string, short name string, category string; the
// stored order of the host's table.
ActionDescription theActionDescriptions[kActionCount] = {
    {1, 21, 20, kCategory},  {2, 25, 24, kCategory},  {3, 50, 49, kCategory},  {4, 27, 26, kCategory},
    {5, 28, 29, kCategory},  {6, 52, 51, kCategory},  {13, 30, 32, kCategory}, {14, 31, 33, kCategory},
    {15, 48, 47, kCategory}, {7, 34, 35, kCategory},  {8, 37, 38, kCategory},  {9, 40, 39, kCategory},
    {10, 41, 42, kCategory}, {11, 44, 43, kCategory}, {12, 46, 45, kCategory},
};

} // namespace

MenuActionTable::MenuActionTable() : ActionTable(kActionTableId, kActionContextId, theActionTableName)
{
    BuildActionTable(nullptr, kActionCount, theActionDescriptions, GetPluginModule());
}

MenuActionTable::~MenuActionTable() = default;

MaxIcon* MenuActionTable::GetIcon(int cmdId)
{
    // try_emplace adds a null entry for an id not seen before, so a repeated request finds that
    // entry and builds nothing. The map keeps ownership; the host gets a plain pointer.
    auto [entry, inserted] = icons_.try_emplace(cmdId);
    if (inserted && cmdId == kCmdAssetLibrary) {
        entry->second = std::make_unique<MaxBmpFileIcon>(u":/Q3D_assets_appicon.svg");
    }
    return entry->second.get();
}

} // namespace Zel::Max::UI
