// The plug-in's host action table: the fifteen commands of the "Quintaria"
// menu with their texts from the plug-in's string table, and the icon of the
// asset library command.
#pragma once

#include <actiontable.h>

#include <map>
#include <memory>

namespace Zel::Max::UI {

constexpr ActionTableId kActionTableId = 0x1FFB33E0;
constexpr ActionContextId kActionContextId = 0x19E56526;
constexpr int kActionCount = 15;

// Command ids.
enum MenuCommand : int {
    kCmdSettings = 1,
    kCmdBatchImport = 2,
    kCmdLastScript = 12,
    kCmdWebSite = 13,
    kCmdAssetLibrary = 14,
    kCmdAbout = 15,
};

// "QuintariaActionTable", built with the other static objects.
extern const MSTR theActionTableName;

class MenuActionTable : public ActionTable {
public:
    MenuActionTable();
    ~MenuActionTable() override;
    // Made on first request and kept; null for every command but 14.
    MaxIcon* GetIcon(int cmdId) override;

private:
    std::map<int, std::unique_ptr<MaxIcon>> icons_;
};

} // namespace Zel::Max::UI
