// Reads arbitrary text as a preset and as a preset list, writes what was
// read and reads it again: the records must come back unchanged, whatever
// characters their texts hold.
#include "framework/model/preset_xml.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

using Korvane::PresetRecord;

bool sameSetting(const PresetRecord::InputSetting& a, const PresetRecord::InputSetting& b)
{
    return a.uid == b.uid && a.identifier == b.identifier && a.valueType == b.valueType && a.value == b.value &&
           a.spotColorInfo == b.spotColorInfo;
}

// Inputs are compared by position, so the same settings in another order count as a difference.
// The size test comes first because the loop indexes both lists with one counter.
bool sameRecord(const PresetRecord& a, const PresetRecord& b)
{
    if (a.packageUrl != b.packageUrl || a.label != b.label || a.userTags != b.userTags ||
        a.inputs.size() != b.inputs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.inputs.size(); ++i) {
        if (!sameSetting(a.inputs[i], b.inputs[i])) {
            return false;
        }
    }
    return true;
}

void checkRoundTrip(const Korvane::Vector<PresetRecord>& presets)
{
    std::ostringstream stream;
    Korvane::writePresetListXml(stream, presets);
    Korvane::Vector<PresetRecord> again;
    bool grew = Korvane::readPresetListXml(again, stream.str().c_str());
    // The reader must return true exactly when there were presets to read back: two presets need
    // true and a size of 2, an empty list false and 0. Matching sizes also make again[p] valid
    // below.
    if (grew != !presets.empty() || again.size() != presets.size()) {
        __builtin_trap();
    }
    for (std::size_t p = 0; p < presets.size(); ++p) {
        if (!sameRecord(presets[p], again[p])) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The copy supplies the terminating zero that the raw input lacks; the readers get only a
    // pointer, so text after an embedded zero is out of their sight.
    const std::string text(reinterpret_cast<const char*>(data), size);

    // A lone preset is held in a one-element list so that it can take the same list round trip.
    Korvane::Vector<PresetRecord> single(1);
    if (Korvane::readPresetXml(single[0], text.c_str())) {
        checkRoundTrip(single);
    }
    Korvane::Vector<PresetRecord> list;
    if (Korvane::readPresetListXml(list, text.c_str())) {
        checkRoundTrip(list);
    }
    return 0;
}
