// Reads arbitrary text as a package description (through the stored bytes
// and text constructor, so pixel formats are fitted too), copies it, makes
// graph instances from every graph and applies every embedded preset to
// them, then captures each instance back into a preset.
#include "framework/model/graph_instance.h"
#include "framework/model/package_desc.h"
#include "framework/model/preset_record.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Korvane;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const PixelFormatPolicy policy{0x60F, static_cast<std::uint32_t>(size % 3)};
    PackageDesc package(data, size, text.c_str(), policy);
    PackageDesc copy(package, PixelFormatPolicy{});
    if (copy.graphDescs().size() != package.graphDescs().size()) {
        __builtin_trap();
    }

    Vector<std::shared_ptr<GraphInstance>> instances;
    makeGraphInstances(instances, package);
    for (const std::shared_ptr<GraphInstance>& instance : instances) {
        if (!instance) {
            continue;
        }
        for (const PresetRecord& preset : instance->desc()->presets) {
            preset.applyTo(*instance, 0);
        }
        PresetRecord captured;
        captured.capture(*instance);
        captured.applyTo(*instance, 1);
    }
    return 0;
}
