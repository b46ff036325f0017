// Ids of the plug-in library's string table (string_table.cpp holds the
// texts).
#pragma once

#include <windows.h>

namespace Zel::Max {

// The numbers are fixed and have gaps: 5, 18, 20 and 21 have no name here, so a new id must not be
// derived from the count of entries. Each value is distinct, since two names with one value would
// fetch the same text.
constexpr int IDS_LIB_DESCRIPTION = 1;
constexpr int IDS_CATEGORY_MATERIALS = 2;
constexpr int IDS_GRAPH_NODE_CLASS_NAME = 3;
constexpr int IDS_PARAMETERS = 4;
constexpr int IDS_PACKAGE_FILE_TYPES = 6;
constexpr int IDS_COORDS = 7;
constexpr int IDS_PACKAGE_BROWSER = 8;
constexpr int IDS_BROWSE_PACKAGES = 9;
constexpr int IDS_PACKAGE_FILE_NAME = 10;
constexpr int IDS_OUTPUT_NODE_CLASS_NAME = 11;
constexpr int IDS_PRESETS = 12;
constexpr int IDS_SAVE_PRESET = 13;
constexpr int IDS_PRESET_FILE_TYPES = 14;
constexpr int IDS_PRESET_FILE_NAME = 15;
constexpr int IDS_LOAD_PRESET = 16;
constexpr int IDS_OUTPUT_SETTINGS = 17;
constexpr int IDS_ACTION_TABLE_CATEGORY = 19;
constexpr int IDS_MENU_MANAGER_CLASS_NAME = 22;
constexpr int IDS_TWEAKS = 23;

} // namespace Zel::Max
