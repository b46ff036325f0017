// Presets as XML text: one "qntpreset" element per preset, a "qntpresets"
// list around several, one "presetinput" element per setting. Every
// attribute value is entity-encoded when written, so any text reads back as
// it was.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/preset_record.h"

#include <ostream>

class TiXmlElement;

namespace Korvane {

class PackageGraphDesc;

// Writes one "qntpreset" element (the description is not written).
void writePresetXml(std::ostream& stream, const PresetRecord& preset);
// Writes the "qntpresets" element with every preset.
void writePresetListXml(std::ostream& stream, const Vector<PresetRecord>& presets);

// Reads the first top-level "qntpreset" element of the text into `preset`
// (present attributes overwrite, settings are appended); false, with nothing
// changed, when the text does not parse or has no such element.
bool readPresetXml(PresetRecord& preset, const char* text);
// Appends one record per "qntpreset" child of the first top-level
// "qntpresets" element; true when the list grew.
bool readPresetListXml(Vector<PresetRecord>& presets, const char* text);

namespace Details {

// Appends one record per "qntpreset" child of `element`, in document order.
// With a graph, every record takes the graph's package URL and each setting
// the identifier and value type of the graph's input of its uid.
void readPresetElements(Vector<PresetRecord>& presets, const TiXmlElement* element, const PackageGraphDesc* graph);
// Reads one "qntpreset" element.
void readPresetElement(PresetRecord& preset, const TiXmlElement* element, const PackageGraphDesc* graph);

} // namespace Details
} // namespace Korvane
