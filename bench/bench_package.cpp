/*
 * Builds benchmark inputs from fixed seeds, so repeated runs with the same arguments get the same
 * bytes. A private noise source supplies the raw data. The package writer turns it into
 * assemblies, icons, textures and heightmaps on disk, and adds one XML description whose output
 * uids agree with those in the first assembly. Separately, makeLinkPackage builds engine graphs in
 * memory, and relink feeds them to a link session, chains them and builds. Those two share a uid
 * scheme of 1000 per graph, so a change to the numbering in one must be made in the other.
 */
#include "bench/bench_package.h"

#include "linker/linker.h"
#include "tests/kit/assembly_writer.h"
#include "tests/kit/engine_graph_writer.h"

#include <cstring>
#include <fstream>

namespace Bench {

namespace {

// Incompressible bytes, quick to make in bulk (xorshift64*).
class NoiseSource {
public:
    // Adding 1 gives seed 0 the state 1; a state of zero would stay zero through every shift and
    // yield only zero bytes.
    explicit NoiseSource(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    void fill(std::uint8_t* out, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t word = nextWord();
            // Copying through memcpy lets out have any alignment.
            std::memcpy(out + i, &word, 8);
        }
        // The tail takes one more word even when size is a multiple of 8, and then copies nothing
        // of it: 16 bytes draw three words, 20 bytes also three. Dropping that draw would change
        // what later fills from the same source produce.
        const std::uint64_t word = nextWord();
        std::memcpy(out + i, &word, size - i);
    }

    // Bytes of eight values only, in no order: about three bits of entropy
    // a byte, so LZMA2 packs them to about 40%, as it does assemblies.
    void fillCompressible(std::uint8_t* out, std::size_t size)
    {
        static constexpr std::uint8_t kValues[8] = {0x00, 0x3F, 0x80, 0xFF, 0x01, 0x10, 0x40, 0xC0};
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Each value uses 3 bits, so one 64-bit word serves 21 bytes (63 bits) before a new
            // one is needed.
            if (i % 21 == 0) {
                word = nextWord();
            }
            out[i] = kValues[word & 7];
            word >>= 3;
        }
    }

private:
    std::uint64_t nextWord()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        // The multiplication scrambles only the returned word; the state itself keeps the plain
        // shifted value, which the next call continues from.
        return state_ * 0x2545F4914F6CDD1Dull;
    }

    std::uint64_t state_;
};

std::uint64_t writeFile(const std::filesystem::path& file, const TestKit::Bytes& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open or write counts as 0 bytes, so the caller's total leaves that
    // file out.
    return out ? bytes.size() : 0;
}

// Each call starts a new source, so the bytes depend only on size, seed and kind, not on the order
// in which files are made.
TestKit::Bytes noise(std::size_t size, std::uint64_t seed, PackageKind kind = PackageKind::StoredData)
{
    TestKit::Bytes bytes(size);
    if (kind == PackageKind::Compressible) {
        NoiseSource(seed).fillCompressible(bytes.data(), bytes.size());
    } else {
        NoiseSource(seed).fill(bytes.data(), bytes.size());
    }
    return bytes;
}

} // namespace

std::string makeDescription(int graphs, int inputs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qntdescription asmuid=\"4660\">\n";
    xml += "  <graphs count=\"" + std::to_string(graphs) + "\">\n";
    for (int g = 0; g < graphs; ++g) {
        // Uids are spaced 10000 apart per graph: outputs take base + 0 to 7 and inputs start at
        // base + 100, so fewer than 9900 inputs keep clear of the next graph's range.
        const int base = 10000 * (g + 1);
        xml += "    <graph pkgurl=\"pkg://bench/" + std::to_string(g) + "\" label=\"Graph " + std::to_string(g) +
               "\" graphtype=\"material\" physicalSize=\"1.5,2,0\">\n      <outputs>\n";
        for (int o = 0; o < 8; ++o) {
            xml += "        <output uid=\"" + std::to_string(base + o) + "\" identifier=\"out" + std::to_string(o) +
                   "\" format=\"" + std::to_string(o % 2 == 0 ? 1 : 84) +
                   "\" width=\"1024\" height=\"1024\" mipmaps=\"2\"><outputgui label=\"Output\">"
                   "<channels><channel names=\"baseColor\" components=\"RGB\" colorspace=\"sRGB\"/></channels>"
                   "</outputgui></output>\n";
        }
        xml += "      </outputs>\n      <inputs>\n";
        for (int i = 0; i < inputs; ++i) {
            const std::string id = "in" + std::to_string(i);
            // The two altered outputs always differ, being 3 apart modulo 8: input 6 of graph 0
            // names 10006 and 10001.
            xml += "        <input identifier=\"" + id + "\" uid=\"" + std::to_string(base + 100 + i) +
                   "\" type=\"" + std::to_string(i % 4) + "\" default=\"0.25,0.5,0.75,1\" alteroutputs=\"" +
                   std::to_string(base + i % 8) + "," + std::to_string(base + (i + 3) % 8) +
                   "\"><inputgui label=\"Input " + std::to_string(i) +
                   "\" widget=\"slider\" visibleif=\"input.in0.x &gt; 0.5 &amp;&amp; input.in1 != 2\"/></input>\n";
        }
        xml += "      </inputs>\n    </graph>\n";
    }
    xml += "  </graphs>\n</qntdescription>\n";
    return xml;
}

TestKit::Bytes makeAssembly(std::uint32_t assemblyUid, int graphs, int nodes, std::size_t nodeBytes,
                            std::uint32_t seed, PackageKind kind)
{
    // One source runs on through all nodes, so each body continues the stream instead of repeating
    // the one before.
    NoiseSource source(seed);
    TestKit::AssemblyWriter assembly;
    assembly.assemblyUid(assemblyUid);
    for (int n = 0; n < nodes; ++n) {
        TestKit::Bytes body(nodeBytes);
        if (kind == PackageKind::Compressible) {
            source.fillCompressible(body.data(), body.size());
        } else {
            source.fill(body.data(), body.size());
        }
        assembly.node(std::move(body));
    }
    for (int g = 0; g < graphs; ++g) {
        for (int o = 0; o < 8; ++o) {
            assembly.output(static_cast<std::uint32_t>(10000 * (g + 1) + o), TestKit::imageOutputDescriptor(1, 2, true),
                            0);
        }
    }
    return assembly.build();
}

std::uint64_t writeLargePackageFiles(const std::filesystem::path& folder, int megabytes, PackageKind kind)
{
    // Of the total: assemblies 28%, textures 40%, heightmaps 32%.
    const std::uint64_t total = static_cast<std::uint64_t>(megabytes) << 20;
    constexpr int kGraphFolders = 8;
    constexpr std::size_t kNodeBytes = 512;
    // Multiplying before dividing keeps the shares exact to the byte. For 100 MB, each folder gets
    // 7168 nodes of 512 bytes, two textures of 2621440 bytes and a heightmap of 4194304 bytes.
    // Icons and the description come on top of the total.
    const auto assemblyNodes = static_cast<int>(total * 28 / 100 / kGraphFolders / kNodeBytes);
    const auto textureBytes = static_cast<std::size_t>(total * 40 / 100 / (kGraphFolders * 2));
    const auto heightmapBytes = static_cast<std::size_t>(total * 32 / 100 / kGraphFolders);

    std::uint64_t written = 0;
    for (int g = 0; g < kGraphFolders; ++g) {
        const std::filesystem::path graph = folder / "assemblies" / "content" / ("000" + std::to_string(g));
        // Steps of 16 leave room for the offsets 1 to 5 used below, so no two files share a seed:
        // folder 0 uses 1 to 5, folder 1 uses 17 to 21.
        const auto seed = static_cast<std::uint64_t>(g) * 16;
        // Only folder 0's assembly carries outputs, for all the described graphs; the others hold
        // nodes alone.
        written += writeFile(graph / "graph.qntasm",
                             makeAssembly(0x1000u + static_cast<std::uint32_t>(g), g == 0 ? kLargePackageGraphs : 0,
                                          assemblyNodes, kNodeBytes, static_cast<std::uint32_t>(seed + 1), kind));
        // An icon compresses like an image: mostly flat colour.
        TestKit::Bytes icon(16384, static_cast<std::uint8_t>(g));
        // Noise covers just the first 1024 of the 16384 bytes, whatever the kind; the rest keeps
        // the fill value g.
        NoiseSource(seed + 2).fill(icon.data(), 1024);
        written += writeFile(graph / ("graph" + std::to_string(g) + ".png"), icon);
        written += writeFile(graph / "textures" / "basecolor.bin", noise(textureBytes, seed + 3, kind));
        written += writeFile(graph / "textures" / "normal.bin", noise(textureBytes, seed + 4, kind));
        written += writeFile(graph / "heightmaps" / "height.raw", noise(heightmapBytes, seed + 5, kind));
    }
    const std::string description = makeDescription(kLargePackageGraphs, 120);
    // The description goes beside the assembly in folder 0000, the one that declares its outputs.
    written += writeFile(folder / "assemblies" / "content" / "0000" / "graph.xml",
                         TestKit::Bytes(description.begin(), description.end()));
    return written;
}

LinkPackage makeLinkPackage(std::uint32_t graphs, std::uint32_t nodesPerGraph)
{
    LinkPackage package;
    for (std::uint32_t g = 0; g < graphs; ++g) {
        const std::uint32_t base = 1000 * (g + 1);
        TestKit::EngineGraphWriter writer(0x2000 + g);
        writer.imageInput(base + 1);
        writer.floatInput(base + 2, 0.5f);
        std::uint32_t last = writer.inputReader(base + 1, true);
        // A step adds a leaf and a node combining it with the chain so far, so room for both is
        // checked first and the count stays within nodesPerGraph.
        for (std::uint32_t step = 1; writer.nodeCount() + 2 <= nodesPerGraph; ++step) {
            std::uint32_t leaf = 0;
            if (step % 4 == 0) {
                // The constant varies with step and graph: step 4 of graph 2 gives 2.5.
                const auto constant = static_cast<float>(step) * 0.125f + static_cast<float>(g);
                leaf = writer.functionNode(TestKit::EngineGraphWriter::addInputFunction(base + 2, constant));
            } else {
                // The two size arguments run from 0 to 10 like digits in base 11: step 25 gives 3
                // and 2.
                leaf = writer.uniform((step & 1) != 0, step % 11, (step / 11) % 11);
            }
            last = writer.combine(last, leaf);
        }
        writer.imageOutput(base + 3, last, 2, 1);
        package.graphs.push_back(writer.build());
        package.nodes += writer.nodeCount();
        package.bytes += package.graphs.back().size();
    }
    return package;
}

bool relink(LinkSession* session, const LinkPackage& package, std::uint32_t derivedSize, const void*& previousMap,
            std::uint64_t& binaryBytes)
{
    std::uint32_t tag = 1;
    for (const TestKit::Bytes& graph : package.graphs) {
        LinkSourceDesc source;
        // The source description points into the package's own bytes, so the package must outlive
        // this use of it.
        source.pointer = graph.data();
        source.size = graph.size();
        source.callerTag = tag++;
        linkSessionAddSource(session, &source);
    }
    // Starting at 1 leaves the first graph's image input unwired, as nothing precedes it. For g =
    // 1, input 2001 reads output 1003.
    for (std::uint32_t g = 1; g < package.graphs.size(); ++g) {
        linkSessionWire(session, 1000 * (g + 1) + 1, 1000 * g + 3);
    }
    OutputDerivation derivation;
    // The last graph's base is 1000 times the graph count, so three graphs derive from output
    // 3003.
    derivation.sourceOutputUid = 1000 * static_cast<std::uint32_t>(package.graphs.size()) + 3;
    derivation.width = derivedSize;
    derivation.height = derivedSize;
    std::uint32_t derived = 0;
    linkSessionDeriveOutput(session, &derived, &derivation);

    const void* binary = nullptr;
    std::uint64_t size = 0;
    const std::uint32_t built = linkSessionBuild(session, &binary, &size);
    // The size is added to the caller's running sum, which is not reset here, so it can span many
    // relinks.
    binaryBytes += size;
    const void* map = nullptr;
    const std::uint32_t mapped = linkSessionMakeCacheMap(session, &map, nullptr, previousMap);
    // The new map replaces the old one only after the old one has been passed in for comparison,
    // ready for the caller's next relink.
    previousMap = map;
    return built == LinkResult::kOk && mapped == LinkResult::kOk;
}

} // namespace Bench
