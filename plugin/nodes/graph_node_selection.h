// A graph texture map's choice state, saved with the scene: the preset last
// selected, the graph shown (its key; empty means the first graph), the
// output the node itself displays, and the presets of each graph.
//
// Keys made from framework text (graph labels, package urls, preset and
// output labels) widen each UTF-8 byte as a signed character to one code
// unit (GraphKeyOf), and compare code unit by code unit.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/preset_record.h"

#include <strclass.h>

#include <cstdint>
#include <map>

namespace Zel::Max::Nodes {

// The node's key of a framework text.
MSTR GraphKeyOf(const Korvane::Text& text);

struct GraphNodeSelection {
    std::uint8_t flag = 1;
    // Label of the preset last selected, created or updated.
    MSTR currentPreset;
    // Label of the graph shown; empty means the first graph.
    MSTR currentGraphKey;
    // Label of the output whose bitmap the node shows.
    MSTR shownOutput;
    // Graph package url key, then preset label key.
    std::map<MSTR, std::map<MSTR, Korvane::PresetRecord>> presets;
};

} // namespace Zel::Max::Nodes
