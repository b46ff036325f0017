// The graph texture map's three static parameter-block descriptors and
// their ids. Built when the library loads (static_objects.cpp), owned by the
// graph texture map's class descriptor.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Nodes {

// Block ids.
constexpr BlockID kParamsBlockId = 1;
constexpr BlockID kTweaksBlockId = 2; // the template of the input rollups
constexpr BlockID kPresetsBlockId = 3;

// References of the graph texture map that hold the automatic blocks.
constexpr int kParamsRefNo = 1;
constexpr int kPresetsRefNo = 3;

// Parameters of "params".
constexpr ParamID kQuintariaFilePathParam = 2;
// Parameters of "Presets".
constexpr ParamID kExportPresetFilePathParam = 0;
constexpr ParamID kImportPresetFilePathParam = 1;

// "params": the package path, in the package browser rollup.
extern ParamBlockDesc2 GraphNodeParamsDesc;
// "QuintariaDynamicTweaks": no parameters.
extern ParamBlockDesc2 GraphNodeTweaksDesc;
// "Presets": the preset file paths of the preset manager panel.
extern ParamBlockDesc2 GraphNodePresetsDesc;

} // namespace Zel::Max::Nodes
