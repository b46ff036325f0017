// Capturing a graph instance's values into a preset and applying a preset
// to a graph instance.
#include "framework/model/preset_record.h"

#include "framework/base/global_callbacks.h"
#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_image.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/package_graph_desc.h"

#include <string>

namespace Korvane {

namespace {

// The value of an input as a preset stores it.
Text valueText(const InputInstanceBase& input)
{
    const InputDescBase& desc = *input.desc();
    if (desc.holdsNumber()) {
        return static_cast<const InputInstanceNumericalBase&>(input).toText();
    }
    if (desc.holdsText()) {
        return static_cast<const InputInstanceString&>(input).text();
    }
    if (desc.holdsImage()) {
        std::string path =
            GlobalCallbacks::installed()->imageFilePath(static_cast<const InputInstanceImage&>(input).image());
        return Text(path.data(), path.size());
    }
    return {};
}

// The position of the input a setting names: by uid, else the first input
// with the setting's identifier; `inputCount` when none. The identifier
// table is built at the first setting that needs it.
class InputFinder {
public:
    explicit InputFinder(const PackageGraphDesc& desc) : desc_(desc) {}

    std::uint64_t find(const PresetRecord::InputSetting& setting)
    {
        std::uint64_t position = desc_.inputPosition(setting.uid);
        if (position < desc_.inputs.size()) {
            return position;
        }
        if (!built_) {
            for (std::uint64_t p = 0; p < desc_.inputs.size(); ++p) {
                byIdentifier_.emplace(desc_.inputs[p]->identifier, p); // the first one wins
            }
            built_ = true;
        }
        auto found = byIdentifier_.find(setting.identifier);
        return found != byIdentifier_.end() ? found->second : desc_.inputs.size();
    }

private:
    const PackageGraphDesc& desc_;
    Map<Text, std::uint64_t> byIdentifier_;
    bool built_ = false;
};

void applySetting(InputInstanceBase& input, const Text& value)
{
    const InputDescBase& desc = *input.desc();
    if (desc.holdsNumber()) {
        static_cast<InputInstanceNumericalBase&>(input).fromText(value); // unparsable text leaves the value
    } else if (desc.holdsText()) {
        static_cast<InputInstanceString&>(input).setText(value);
    } else if (desc.holdsImage()) {
        GlobalCallbacks::installed()->assignImageFromFile(static_cast<InputInstanceImage&>(input),
                                                          std::string(value.data(), value.size()));
    }
}

} // namespace

void PresetRecord::capture(const GraphInstance& graph)
{
    packageUrl = graph.desc()->packageUrl;
    for (const InputInstanceBase* input : graph.inputs()) {
        if (!input->differsFromDefault()) {
            continue;
        }
        Text value = valueText(*input);
        // An emptied text is a real value; an empty number or path is none.
        if (value.empty() && !input->desc()->holdsText()) {
            continue;
        }
        InputSetting& setting = inputs.emplace_back();
        setting.uid = input->desc()->uid;
        setting.identifier = input->desc()->identifier;
        setting.valueType = input->desc()->valueType;
        setting.value = std::move(value);
    }
}

bool PresetRecord::applyTo(GraphInstance& graph, int mode) const
{
    const PackageGraphDesc& desc = *graph.desc();
    const Vector<InputInstanceBase*>& instances = graph.inputs();
    Vector<std::uint32_t> appliedCount(instances.size(), 0);
    InputFinder finder(desc);
    bool applied = false;
    for (const InputSetting& setting : inputs) {
        std::uint64_t position = finder.find(setting);
        if (position >= instances.size() || setting.valueType != instances[position]->desc()->valueType) {
            continue;
        }
        applySetting(*instances[position], setting.value);
        ++appliedCount[position];
        applied = true;
    }
    if (mode == 0) {
        for (std::uint64_t p = 0; p < instances.size(); ++p) {
            if (appliedCount[p] == 0 && !instances[p]->desc()->holdsImage()) {
                instances[p]->restoreDefault();
            }
        }
    }
    return applied;
}

} // namespace Korvane
