// The graph texture map's chunk reader: the input is the contents of one
// graph texture map in a scene file (its chunks, as the scene's object
// entry holds them). Every string the reader keeps must have come whole
// from the input, so together they never exceed it.
#include "plugin/nodes/graph_node_chunks.h"

#include <ioapi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ILoad load(data, size);
    Zel::Max::Nodes::GraphNodeSceneData scene;
    Zel::Max::Nodes::ReadGraphNodeChunks(load, scene);
    std::size_t kept = scene.assemblyBytes.size() + scene.descriptionXml.size();
    for (const std::optional<MSTR>* text : {&scene.shownOutput, &scene.graphKey, &scene.currentPreset, &scene.packagePath}) {
        kept += *text ? (*text)->str().size() : 0;
    }
    for (const auto& [key, presets] : scene.presets) {
        kept += key.str().size();
    }
    if (kept > size) {
        std::abort();
    }
    return 0;
}
