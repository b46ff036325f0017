// The inputs the benchmarks share: package descriptions, the files of a
// large package for the outside archiver, and engine graphs to link.
#pragma once

#include "tests/kit/little_endian_bytes.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class LinkSession;

namespace Bench {

// A description of `graphs` graphs with eight outputs and `inputs` inputs
// each, every input with its gui element and visibility expression. Graph g
// has outputs 10000 (g + 1) + 0..7.
std::string makeDescription(int graphs, int inputs);

// What a package's bytes are like: texture data that does not compress
// (LZMA2 stores it as it is), or data that LZMA2 packs as it packs
// assemblies and descriptions.
enum class PackageKind { StoredData, Compressible };

// One assembly of `nodes` nodes of `nodeBytes` bytes (incompressible unless
// the kind says otherwise), with the outputs of the first `graphs` graphs of
// makeDescription.
TestKit::Bytes makeAssembly(std::uint32_t assemblyUid, int graphs, int nodes, std::size_t nodeBytes,
                            std::uint32_t seed, PackageKind kind = PackageKind::StoredData);

// The graphs of the large package's description.
constexpr int kLargePackageGraphs = 16;

// Writes the files of a package of about `megabytes` MB under folder, laid
// out as a package is: eight graph folders under "assemblies/content/", each
// with an assembly, an icon, textures and raw heightmaps of incompressible
// bytes (or compressible ones, by the kind), and one description of
// kLargePackageGraphs graphs (about 460 KB). Answers the total size of the
// files (the package's uncompressed size).
std::uint64_t writeLargePackageFiles(const std::filesystem::path& folder, int megabytes,
                                     PackageKind kind = PackageKind::StoredData);

// Engine graphs to link for the bytecode CPU engine: graph g has image input
// 1000 (g + 1) + 1, float input + 2 and output + 3 on its last node; every
// node is reached from the output (uniform leaves of varied size, node
// functions reading the float input, and nodes combining them).
struct LinkPackage {
    std::vector<TestKit::Bytes> graphs;
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
};
LinkPackage makeLinkPackage(std::uint32_t graphs, std::uint32_t nodesPerGraph);

// One relink as the renderer does it: the sources, every graph's input
// wired to the previous graph's output, a derived output of the last graph
// (`derivedSize` pixels square), the build and the cache map against the
// previous build's. False when any step fails.
bool relink(LinkSession* session, const LinkPackage& package, std::uint32_t derivedSize, const void*& previousMap,
            std::uint64_t& binaryBytes);

} // namespace Bench
