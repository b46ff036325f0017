// The plug-in library's dialog templates, found by the host through the
// library's exported table. Positions and sizes in dialog units.
#include "plugin/ui/package_browser_dialog.h"

#include <windows.h>

namespace {

using namespace Zel::Max::UI;

constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// Each list keeps its entries sorted, whatever order they are added in.
constexpr DWORD kList = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

const DIALOG_ITEM_ENTRY thePackageBrowserItems[] = {
    {kLoadButton, u"BUTTON", u"Load Quintaria...", kButton, 7, 4, 206, 21},
    {kReloadButton, u"BUTTON", u"Reload", kButton, 7, 27, 102, 21},
    {kResetButton, u"BUTTON", u"Reset", kButton, 111, 27, 102, 21},
    {kGraphLabel, u"STATIC", u"Selected Graph:", SS_CENTER, 9, 52, 52, 8},
    {kGraphList, u"COMBOBOX", nullptr, kList, 63, 50, 149, 30},
    {kOutputLabel, u"STATIC", u"Output Preview:", SS_CENTER, 7, 67, 57, 8},
    {kOutputList, u"COMBOBOX", nullptr, kList, 63, 65, 149, 30},
};

} // namespace

extern "C" QNT_DIALOG_TABLE_EXPORT const DIALOG_TEMPLATE_ENTRY QntDialogTable[] = {
    {kPackageBrowserDialog, WS_CHILD | WS_VISIBLE | DS_SETFONT, 222, 85, u"MS Sans Serif", 8, thePackageBrowserItems,
     sizeof thePackageBrowserItems / sizeof thePackageBrowserItems[0]},
    {0, 0, 0, 0, nullptr, 0, nullptr, 0}};
