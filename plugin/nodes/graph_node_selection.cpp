/*
 * Converts narrow framework text to the wide strings that key presets.
 */
#include "plugin/nodes/graph_node_selection.h"

#include <string_view>

namespace Zel::Max::Nodes {

MSTR GraphKeyOf(const Korvane::Text& text) { return WStr::FromCStr(CStr(std::string_view(text.data(), text.size()))); }

} // namespace Zel::Max::Nodes
