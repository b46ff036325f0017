// Run-time parameter blocks of graph inputs. The inputs of a graph are
// known only once a package is loaded, yet the host animates, wires, scripts
// and saves only what lives in a parameter block: so each graph texture map
// gets a block whose descriptor ("DynamicParamRollup") is built from the
// inputs of its current graph, one host parameter per input, parameter id k
// for input k. A block a scene of an older version brought back is
// converted by copying its values by parameter name into a fresh block.
//
// Descriptors made here live until the library unloads; callers register
// them with the graph texture map's class descriptor and detach them again.
// Main thread only.
#pragma once

#include "plugin/nodes/dynamic_param_mapping.h"

#include <iparamb2.h>

#include <cstdint>
#include <map>
#include <string>

namespace Korvane {
class GraphInstance;
class InputDescBase;
} // namespace Korvane

namespace Zel::Max {

// The one kind of run-time block this plug-in builds.
inline constexpr int kDynamicParamRollupKind = 1;
// First and last block id handed out.
inline constexpr BlockID kFirstDynamicBlockID = 3000;
inline constexpr BlockID kLastDynamicBlockID = 32766;
// Answered by AllocateParamBlockDescID when every id is taken.
inline constexpr BlockID kNoDynamicBlockID = -1;

// The next candidate block id (3000 at load); moves forward only, wrapping
// from 32767 to 3000.
extern std::uint16_t theDynamicBlockIDCounter;

// The first id from the counter on that the graph texture map's class
// descriptor does not know; kNoDynamicBlockID after one full round without
// a free id.
BlockID AllocateParamBlockDescID();

// Kind 1 builds with BuildDynamicParamRollup; every other kind gives null.
ParamBlockDesc2* MakeDynamicParamBlockDesc(const Korvane::GraphInstance* graph, int kind, DynamicParamMapping& mapping);

// Refills the mapping and builds a new descriptor of the graph's inputs (not
// registered with the class descriptor); null when no block id is free.
ParamBlockDesc2* BuildDynamicParamRollup(const Korvane::GraphInstance& graph, DynamicParamMapping& mapping);

// The host parameter type of an input: by value type, then "color" turns
// float3 and float4 into TYPE_FRGBA and "togglebutton" anything into
// TYPE_BOOL. 255 for a type the host has none for.
ParamType2 InputTypeToParamType(const Korvane::InputDescBase& desc);

// Parameter flags of an input of that host type.
int DynamicParamFlags(const Korvane::InputDescBase& desc, ParamType2 type);

// Default and range (or the texture-map button) of parameter id, by the
// input's value type.
void ApplyParamDefaultsAndRanges(const Korvane::InputDescBase& desc, ParamID id, ParamBlockDesc2* blockDesc);

// Names the block's parameters after the graph's inputs, by position.
void SetParamInternalNames(IParamBlock2* block, const Korvane::GraphInstance* graph);

// Builds and registers the descriptor of the graph's inputs and, for
// version 0 or 1 and kind 1, a new block for owner holding the old block's
// values; the descriptor goes to outDesc when given. Null without an old
// block or graph, or when no block was made.
IParamBlock2* CreateDynamicParamBlock(IParamBlock2* oldBlock, const Korvane::GraphInstance* graph, std::uint64_t version,
                                      int kind, DynamicParamMapping& mapping, ReferenceMaker* owner,
                                      ParamBlockDesc2** outDesc);

// Copies every value whose parameter has the same internal name and host
// type in both blocks.
void CopyParamBlockValues(IParamBlock2* oldBlock, const Korvane::GraphInstance* graph, IParamBlock2* newBlock);

// Internal name to parameter index; a later index replaces an earlier one
// of the same name, parameters without a name are left out.
std::map<std::u16string, int> BuildParamNameIndex(IParamBlock2* block);

// Copies one value (or its animation) from source index to target index.
void CopyParamValue(IParamBlock2* source, int sourceIndex, IParamBlock2* target, int targetIndex);

// A heap copy of the text that lives until the library unloads (the
// internal names of run-time parameters).
const MCHAR* KeepParamName(const MSTR& text);

} // namespace Zel::Max
