// The graph texture map's own chunks in a scene file, as a record the node
// fills before saving and takes after loading (graph_node_persistence.cpp).
//
// Chunks, in the order written (little-endian; str = i32 byte count and the
// bytes; wstr = i32 count and the low byte of each UTF-16 code unit, read
// back by sign extension):
//   2500 str assembly bytes, str description XML
//   2506 str state preset (one qntpreset element); i32 g; g times: wstr
//        preset-store key, i32 k, k times str qntpreset element
//   2502 u8 lock resolution; wstr shown output; wstr graph key; wstr preset
//   2503 wstr package path
//   2504 i32 number of output texture maps
//   2505 16 bytes node GUID
//   2507 i32 n; n times: u32 input uid, i32 reference id of the texture map
//   2509 u64 parameter block version
//   2510 u8 use physical size
// 2508 holds one i32 that is read and ignored; other ids are skipped.
//
// Reading is bounded: every read is checked, a value is used only when it
// was read whole, and a count beyond the bytes left in its chunk, or a short
// read, ends the reading of that chunk (what was read whole before stays).
#pragma once

#include "framework/model/preset_record.h"

#include <ioapi.h>
#include <strclass.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {
class GraphInstance;
}

namespace Zel::Max::Nodes {

constexpr USHORT kPackageChunk = 0x9C4;
constexpr USHORT kSelectionChunk = 0x9C6;
constexpr USHORT kPackagePathChunk = 0x9C7;
constexpr USHORT kOutputCountChunk = 0x9C8;
constexpr USHORT kGuidChunk = 0x9C9;
constexpr USHORT kPresetsChunk = 0x9CA;
constexpr USHORT kImageInputsChunk = 0x9CB;
constexpr USHORT kIgnoredChunk = 0x9CC;
constexpr USHORT kParamBlockVersionChunk = 0x9CD;
constexpr USHORT kPhysicalSizeChunk = 0x9CE;

using PresetStore = std::map<MSTR, std::map<MSTR, Korvane::PresetRecord>>;

struct GraphNodeSceneData {
    // 2500.
    bool hasPackage = false;
    std::string assemblyBytes;
    std::string descriptionXml;
    // 2506: the state preset and the presets per graph key.
    Korvane::PresetRecord statePreset;
    PresetStore presets;
    // 2502.
    std::optional<BYTE> lockResolution;
    std::optional<MSTR> shownOutput;
    std::optional<MSTR> graphKey;
    std::optional<MSTR> currentPreset;
    // 2503, 2504, 2505.
    std::optional<MSTR> packagePath;
    bool outputsExisted = false;
    std::optional<GUID> guid;
    // 2507: input uid to the reference id of its texture map (-1 none).
    std::map<std::uint32_t, int> imageInputRefs;
    // 2509, 2510.
    std::optional<std::uint64_t> paramBlockVersion;
    std::optional<BYTE> usePhysicalSize;
    // Written into 2504 (not read back).
    std::int32_t outputCount = 0;
};

// The two string encodings.
void WriteChunkString(ISave& save, std::string_view bytes);
void WriteChunkWString(ISave& save, const MSTR& text);

// Reads the fields of the open chunk, counting what it has consumed so a
// count can be checked against the bytes left.
class ChunkReader {
public:
    explicit ChunkReader(ILoad& load) : load_(load), length_(load.CurChunkLength()) {}
    std::uint64_t Remaining() const { return length_ - consumed_; }
    // False on a short read (the bytes are then not to be used).
    bool ReadBytes(void* data, std::uint64_t count);
    bool ReadU8(std::uint8_t& value) { return ReadBytes(&value, 1); }
    bool ReadU32(std::uint32_t& value);
    bool ReadI32(std::int32_t& value);
    bool ReadU64(std::uint64_t& value);
    // Count as u32; false when it exceeds the bytes left.
    bool ReadChunkString(std::string& bytes);
    bool ReadChunkWString(MSTR& text);

private:
    ILoad& load_;
    std::uint64_t length_;
    std::uint64_t consumed_ = 0;
};

// A capture of the graph's values whose floats are written with nine
// significant digits, so that they read back as the same floats.
Korvane::PresetRecord CaptureExactPreset(const Korvane::GraphInstance& graph);

// Writes the chunks of a node that has a package.
void WriteGraphNodeChunks(ISave& save, const GraphNodeSceneData& data);
// Reads every chunk of the object's contents into data.
void ReadGraphNodeChunks(ILoad& load, GraphNodeSceneData& data);

} // namespace Zel::Max::Nodes
