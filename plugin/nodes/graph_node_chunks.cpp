/*
 * Turns a graph node's scene record into tagged binary chunks and rebuilds it from them. Saving
 * goes through small write helpers that fix the byte order, so every number and string has one
 * layout whatever the caller. Loading opens one chunk at a time, wraps it in a reader that tracks
 * the bytes left, and dispatches on the chunk id to code that fills only that chunk's fields.
 * Write and read code for a chunk must change together, since the fields carry no tags of their
 * own. A separate capture function prepares presets whose float text loses nothing.
 */
#include "plugin/nodes/graph_node_chunks.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/preset_xml.h"
#include "plugin/nodes/graph_node_selection.h"

#include <cstring>
#include <locale>
#include <sstream>
#include <vector>

namespace Zel::Max::Nodes {

namespace {

// Shifting the bytes out by hand fixes the order independently of the processor: 0x01020304 is
// stored as 04 03 02 01. The other integer writers, except the single-byte one, go through here,
// and ReadU32 is the inverse.
void WriteU32(ISave& save, std::uint32_t value)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    save.Write(bytes, sizeof bytes, nullptr);
}

void WriteI32(ISave& save, std::int32_t value) { WriteU32(save, static_cast<std::uint32_t>(value)); }

// The low half goes first, which ReadU64 relies on.
void WriteU64(ISave& save, std::uint64_t value)
{
    WriteU32(save, static_cast<std::uint32_t>(value));
    WriteU32(save, static_cast<std::uint32_t>(value >> 32));
}

void WriteU8(ISave& save, std::uint8_t value) { save.Write(&value, 1, nullptr); }

std::string PresetXml(const Korvane::PresetRecord& preset)
{
    std::ostringstream text;
    Korvane::writePresetXml(text, preset);
    return text.str();
}

// GUID fields in little-endian order: Data1, Data2, Data3, Data4.
void WriteGuid(ISave& save, const GUID& guid)
{
    WriteU32(save, guid.Data1);
    const std::uint8_t shorts[4] = {static_cast<std::uint8_t>(guid.Data2), static_cast<std::uint8_t>(guid.Data2 >> 8),
                                    static_cast<std::uint8_t>(guid.Data3), static_cast<std::uint8_t>(guid.Data3 >> 8)};
    save.Write(shorts, sizeof shorts, nullptr);
    save.Write(guid.Data4, sizeof guid.Data4, nullptr);
}

// The GUID is assigned only after all 16 bytes have arrived, so a failed read leaves the caller's
// value alone. Data4 is a plain byte array and needs no reordering.
bool ReadGuid(ChunkReader& in, GUID& guid)
{
    std::uint8_t bytes[16];
    if (!in.ReadBytes(bytes, sizeof bytes)) {
        return false;
    }
    guid.Data1 = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                 (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    guid.Data2 = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    for (int i = 0; i < 8; ++i) {
        guid.Data4[i] = bytes[8 + i];
    }
    return true;
}

// A preset parsed from one stored element; an element that does not parse
// gives an empty preset, as the framework leaves it.
Korvane::PresetRecord ParsePreset(const std::string& xml)
{
    Korvane::PresetRecord preset;
    Korvane::readPresetXml(preset, xml.c_str());
    return preset;
}

// Whether count items of at least itemSize bytes each fit in the bytes left
// (a negative count holds no item).
bool CountFits(const ChunkReader& in, std::int32_t count, std::uint64_t itemSize)
{
    // The product is formed in 64 bits, so even the largest count cannot wrap. For example, 3
    // items of 8 bytes need 24 bytes left. A negative count passes, and the callers' loops then
    // run zero times.
    return count <= 0 || static_cast<std::uint64_t>(count) * itemSize <= in.Remaining();
}

// Both strings are read into locals first, so the package is taken as a whole or not at all:
// hasPackage never becomes true with only the assembly bytes present.
void ReadPackage(ChunkReader& in, GraphNodeSceneData& data)
{
    std::string bytes;
    std::string xml;
    if (in.ReadChunkString(bytes) && in.ReadChunkString(xml)) {
        data.hasPackage = true;
        data.assemblyBytes = std::move(bytes);
        data.descriptionXml = std::move(xml);
    }
}

void ReadPresets(ChunkReader& in, GraphNodeSceneData& data)
{
    std::string state;
    if (!in.ReadChunkString(state)) {
        return;
    }
    data.statePreset = ParsePreset(state);
    // Each entry holds at least its key count and preset count (8 bytes),
    // each preset at least its byte count (4): a count the bytes left cannot
    // hold ends the chunk.
    std::int32_t graphs = 0;
    if (!in.ReadI32(graphs) || !CountFits(in, graphs, 8)) {
        return;
    }
    for (std::int32_t g = 0; g < graphs; ++g) {
        MSTR key;
        std::int32_t count = 0;
        if (!in.ReadChunkWString(key) || !in.ReadI32(count) || !CountFits(in, count, 4)) {
            return;
        }
        // The entry is created before its presets are read, so a key with a count of 0 still comes
        // back with an empty map. A key that occurs twice adds to the same map.
        std::map<MSTR, Korvane::PresetRecord>& presets = data.presets[key];
        for (std::int32_t k = 0; k < count; ++k) {
            std::string xml;
            if (!in.ReadChunkString(xml)) {
                return;
            }
            Korvane::PresetRecord preset = ParsePreset(xml);
            // The label is not stored beside the preset, so the map key is rebuilt from the parsed
            // record. It must be taken before the move on the next line empties the record.
            const MSTR label = GraphKeyOf(preset.label);
            presets.emplace(label, std::move(preset)); // the first of a label wins
        }
    }
}

// Each field is stored as soon as it is read. A chunk that ends after the shown output leaves
// graphKey and currentPreset unset, which differs from a stored empty string.
void ReadSelection(ChunkReader& in, GraphNodeSceneData& data)
{
    std::uint8_t lock = 0;
    MSTR shown;
    MSTR graph;
    MSTR preset;
    if (!in.ReadU8(lock)) {
        return;
    }
    data.lockResolution = lock;
    if (!in.ReadChunkWString(shown)) {
        return;
    }
    data.shownOutput = shown;
    if (!in.ReadChunkWString(graph)) {
        return;
    }
    data.graphKey = graph;
    if (in.ReadChunkWString(preset)) {
        data.currentPreset = preset;
    }
}

void ReadImageInputs(ChunkReader& in, GraphNodeSceneData& data)
{
    // Each pair is 8 bytes.
    std::int32_t count = 0;
    if (!in.ReadI32(count) || !CountFits(in, count, 8)) {
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t uid = 0;
        std::int32_t refId = -1;
        if (!in.ReadU32(uid) || !in.ReadI32(refId)) {
            return;
        }
        // A pair with -1 is dropped, so an input without a texture map has no entry after loading,
        // and such a pair does not clear an earlier one for the same uid.
        if (refId != -1) {
            data.imageInputRefs[uid] = refId; // a later pair replaces an earlier one
        }
    }
}

// Floats in the text form that reads back as the same float.
Korvane::Text ExactFloatsText(const Korvane::InputInstanceNumericalBase& input)
{
    const std::uint32_t count = input.rawSize() / sizeof(float);
    std::ostringstream text;
    // The classic locale keeps the decimal point a "." and adds no digit grouping. With a decimal
    // comma, the numbers could not be told from the commas that separate components.
    text.imbue(std::locale::classic());
    // Nine significant digits are enough to identify any finite 32-bit float: 0.1f is written as
    // 0.100000001, and a three-component input might give "1,0.5,0.100000001".
    text.precision(9);
    for (std::uint32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        std::memcpy(&value, static_cast<const std::uint8_t*>(input.rawValue()) + i * sizeof(float), sizeof value);
        text << (i != 0 ? "," : "") << value;
    }
    const std::string written = text.str();
    return Korvane::Text(written.data(), written.size());
}

bool HoldsFloats(std::int32_t valueType)
{
    return valueType == Korvane::kFloat || valueType == Korvane::kFloat2 || valueType == Korvane::kFloat3 ||
           valueType == Korvane::kFloat4;
}

} // namespace

Korvane::PresetRecord CaptureExactPreset(const Korvane::GraphInstance& graph)
{
    Korvane::PresetRecord preset;
    preset.capture(graph);
    // The ordinary capture comes first and supplies every setting; only the text of float values
    // is then replaced. Integer and string settings keep what capture wrote, as does a float
    // setting with no matching input.
    for (Korvane::PresetRecord::InputSetting& setting : preset.inputs) {
        if (!HoldsFloats(setting.valueType)) {
            continue;
        }
        for (const Korvane::InputInstanceBase* input : graph.inputs()) {
            // The type is compared as well as the uid because the cast below is unchecked: a match
            // on a float type is what allows the input to be treated as numerical.
            if (input->desc()->uid == setting.uid && input->desc()->valueType == setting.valueType) {
                setting.value = ExactFloatsText(static_cast<const Korvane::InputInstanceNumericalBase&>(*input));
                break;
            }
        }
    }
    return preset;
}

// The length prefix is the only delimiter and no terminator is written, so the bytes may contain
// zeros, as an assembly can. An empty string is just a count of 0.
void WriteChunkString(ISave& save, std::string_view bytes)
{
    WriteI32(save, static_cast<std::int32_t>(bytes.size()));
    save.Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
}

void WriteChunkWString(ISave& save, const MSTR& text)
{
    WriteChunkString(save, CStr::FromWStr(text).str());
}

bool ChunkReader::ReadBytes(void* data, std::uint64_t count)
{
    // A request larger than the rest of the chunk is refused before the stream is touched, so
    // nothing is consumed by it.
    if (count > Remaining()) {
        return false;
    }
    ULONG read = 0;
    const IOResult result = load_.Read(data, static_cast<ULONG>(count), &read);
    // Counts what actually arrived, even when the read failed, so that Remaining stays in step
    // with the stream position.
    consumed_ += read;
    return result == IO_OK && read == count;
}

bool ChunkReader::ReadU32(std::uint32_t& value)
{
    std::uint8_t bytes[4];
    if (!ReadBytes(bytes, sizeof bytes)) {
        return false;
    }
    // Each byte is widened to unsigned 32 bits before shifting; otherwise it would be promoted to
    // int, and a top byte of 0x80 or more would be shifted into the sign bit.
    value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
            (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    return true;
}

bool ChunkReader::ReadI32(std::int32_t& value)
{
    std::uint32_t bits = 0;
    if (!ReadU32(bits)) {
        return false;
    }
    // The bit pattern is kept, so FF FF FF FF reads as -1, the reference id that means none.
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ChunkReader::ReadU64(std::uint64_t& value)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (!ReadU32(low) || !ReadU32(high)) {
        return false;
    }
    // The high half must be widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. Low 5 and high 1 give 4294967301.
    value = static_cast<std::uint64_t>(low) | (static_cast<std::uint64_t>(high) << 32);
    return true;
}

bool ChunkReader::ReadChunkString(std::string& bytes)
{
    std::uint32_t count = 0;
    // Checked before the buffer is allocated, so a damaged count cannot request gigabytes. A
    // negative count written as i32 appears here as at least 2147483648 and is held to the same
    // limit.
    if (!ReadU32(count) || count > Remaining()) {
        return false;
    }
    std::string read(count, '\0');
    if (!ReadBytes(read.data(), count)) {
        return false;
    }
    bytes = std::move(read);
    return true;
}

bool ChunkReader::ReadChunkWString(MSTR& text)
{
    std::string bytes;
    if (!ReadChunkString(bytes)) {
        return false;
    }
    text = WStr::FromCStr(CStr(std::string_view(bytes)));
    return true;
}

// Every chunk is written even when its optional field is unset, with a default in its place. After
// a save and load such a field is therefore set to that default, not unset.
void WriteGraphNodeChunks(ISave& save, const GraphNodeSceneData& data)
{
    save.BeginChunk(kPackageChunk);
    WriteChunkString(save, data.assemblyBytes);
    WriteChunkString(save, data.descriptionXml);
    save.EndChunk();

    save.BeginChunk(kPresetsChunk);
    WriteChunkString(save, PresetXml(data.statePreset));
    WriteI32(save, static_cast<std::int32_t>(data.presets.size()));
    for (const auto& [key, presets] : data.presets) {
        WriteChunkWString(save, key);
        WriteI32(save, static_cast<std::int32_t>(presets.size()));
        // Only the preset's XML goes out; the label used as map key is recovered from it on
        // loading.
        for (const auto& [label, preset] : presets) {
            WriteChunkString(save, PresetXml(preset));
        }
    }
    save.EndChunk();

    save.BeginChunk(kSelectionChunk);
    WriteU8(save, data.lockResolution.value_or(0));
    WriteChunkWString(save, data.shownOutput.value_or(MSTR()));
    WriteChunkWString(save, data.graphKey.value_or(MSTR()));
    WriteChunkWString(save, data.currentPreset.value_or(MSTR()));
    save.EndChunk();

    save.BeginChunk(kPackagePathChunk);
    WriteChunkWString(save, data.packagePath.value_or(MSTR()));
    save.EndChunk();

    save.BeginChunk(kOutputCountChunk);
    WriteI32(save, data.outputCount);
    save.EndChunk();

    save.BeginChunk(kGuidChunk);
    WriteGuid(save, data.guid.value_or(GUID {}));
    save.EndChunk();

    save.BeginChunk(kImageInputsChunk);
    WriteI32(save, static_cast<std::int32_t>(data.imageInputRefs.size()));
    for (const auto& [uid, refId] : data.imageInputRefs) {
        WriteU32(save, uid);
        WriteI32(save, refId);
    }
    save.EndChunk();

    save.BeginChunk(kParamBlockVersionChunk);
    WriteU64(save, data.paramBlockVersion.value_or(1));
    save.EndChunk();

    save.BeginChunk(kPhysicalSizeChunk);
    WriteU8(save, data.usePhysicalSize.value_or(0));
    save.EndChunk();
}

// Fields whose chunk is absent or cut short keep what data held before the call, so pass a fresh
// record to tell absent from present. Chunk order does not matter, because each case fills its own
// fields.
void ReadGraphNodeChunks(ILoad& load, GraphNodeSceneData& data)
{
    while (load.OpenChunk() == IO_OK) {
        // A new reader is needed for each chunk, and only after OpenChunk, because its constructor
        // takes the length of the chunk that is current at that moment.
        ChunkReader in(load);
        switch (load.CurChunkID()) {
        case kPackageChunk: ReadPackage(in, data); break;
        case kPresetsChunk: ReadPresets(in, data); break;
        case kSelectionChunk: ReadSelection(in, data); break;
        case kPackagePathChunk: {
            MSTR path;
            if (in.ReadChunkWString(path)) {
                data.packagePath = path;
            }
            break;
        }
        case kOutputCountChunk: {
            std::int32_t count = 0;
            if (in.ReadI32(count)) {
                // Only whether there were any outputs is kept: a stored 3 gives true, 0 or a
                // negative count gives false.
                data.outputsExisted = count > 0;
            }
            break;
        }
        case kGuidChunk: {
            GUID guid {};
            if (ReadGuid(in, guid)) {
                data.guid = guid;
            }
            break;
        }
        case kImageInputsChunk: ReadImageInputs(in, data); break;
        case kIgnoredChunk: {
            std::int32_t ignored = 0;
            in.ReadI32(ignored);
            break;
        }
        case kParamBlockVersionChunk: {
            std::uint64_t version = 0;
            if (in.ReadU64(version)) {
                data.paramBlockVersion = version;
            }
            break;
        }
        case kPhysicalSizeChunk: {
            std::uint8_t flag = 0;
            if (in.ReadU8(flag)) {
                data.usePhysicalSize = flag;
            }
            break;
        }
        default: break;
        }
        // Reached from every case, including failed reads and unknown ids. Closing skips whatever
        // was left unread, so the next OpenChunk starts at the following chunk; a return inside
        // the switch would break that.
        load.CloseChunk();
    }
}

} // namespace Zel::Max::Nodes
