// The graph texture map's chunk reader and what a load does with its
// record: the input is the contents of one graph texture map in a scene
// file (its chunks, as the scene's object entry holds them). Every string
// the reader keeps must have come whole from the input, so together they
// never exceed it. The record is then loaded as the node loads it: its
// package (the assembly and description the input holds, or without a
// package chunk a small package the target writes once) made into a
// package description with the scene's pixel format policy, graph
// instances made from it, the state preset and every stored preset applied
// to each graph. No single allocation may exceed 64 MB.
#include "framework/model/graph_instance.h"
#include "framework/model/package_desc.h"
#include "plugin/nodes/graph_node_chunks.h"
#include "tests/kit/sample_package.h"

#include <ioapi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The pixel format policy a scene's package is read with.
constexpr Korvane::PixelFormatPolicy kScenePolicy{0x7FF, 0};

// The small package's description, made once: graph instances are made
// from it for every input without a package chunk.
const Korvane::PackageDesc& smallPackage()
{
    static const Korvane::PackageDesc* package = [] {
        const TestKit::Bytes assembly = TestKit::SamplePackage::assembly();
        const std::string xml = TestKit::SamplePackage::descriptionXml();
        return new Korvane::PackageDesc(assembly.data(), assembly.size(), xml.c_str(), kScenePolicy);
    }();
    return *package;
}

std::size_t keptBytes(const Zel::Max::Nodes::GraphNodeSceneData& scene)
{
    std::size_t kept = scene.assemblyBytes.size() + scene.descriptionXml.size();
    for (const std::optional<MSTR>* text : {&scene.shownOutput, &scene.graphKey, &scene.currentPreset, &scene.packagePath}) {
        kept += *text ? (*text)->str().size() : 0;
    }
    for (const auto& [key, presets] : scene.presets) {
        kept += key.str().size();
    }
    return kept;
}

void load(const Zel::Max::Nodes::GraphNodeSceneData& scene)
{
    std::unique_ptr<Korvane::PackageDesc> own;
    if (scene.hasPackage) {
        own = std::make_unique<Korvane::PackageDesc>(scene.assemblyBytes.data(), scene.assemblyBytes.size(),
                                                     scene.descriptionXml.c_str(), kScenePolicy);
    }
    Korvane::Vector<std::shared_ptr<Korvane::GraphInstance>> graphs;
    Korvane::makeGraphInstances(graphs, own ? *own : smallPackage());
    for (const std::shared_ptr<Korvane::GraphInstance>& graph : graphs) {
        if (!graph) {
            continue;
        }
        scene.statePreset.applyTo(*graph, 0);
        for (const auto& [key, presets] : scene.presets) {
            for (const auto& [label, preset] : presets) {
                preset.applyTo(*graph, 0);
            }
        }
        if (graph->outputs().size() != graph->desc()->outputs.size()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static char mallocLimit[] = "-malloc_limit_mb=64";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, mallocLimit);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ILoad reader(data, size);
    Zel::Max::Nodes::GraphNodeSceneData scene;
    Zel::Max::Nodes::ReadGraphNodeChunks(reader, scene);
    if (keptBytes(scene) > size) {
        std::abort();
    }
    load(scene);
    return 0;
}
