// Small graph descriptions built in code for the model tests: outputs by
// uid and value type, and inputs of every kind with the outputs they alter.
#pragma once

#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_image.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_desc_string.h"
#include "framework/model/input_instance_base.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_graph_desc.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace Korvane::Testing {

class GraphBuilder {
public:
    GraphOutputDesc& addOutput(std::uint32_t uid, std::int32_t valueType = kImage, std::initializer_list<std::uint32_t> alteringInputs = {})
    {
        GraphOutputDesc& output = desc.outputs.emplace_back();
        output.uid = uid;
        output.valueType = valueType;
        output.pixelFormat = valueType == kImage ? 0 : -1;
        output.alteringInputs.assign(alteringInputs.begin(), alteringInputs.end());
        return output;
    }

    template <class T>
    InputDescNumerical<T>& addNumerical(const char* identifier, std::uint32_t uid, T defaultValue, std::initializer_list<std::uint32_t> alters = {})
    {
        auto* input = Details::newObject<InputDescNumerical<T>>();
        input->defaultValue = defaultValue;
        return adopt(*input, identifier, uid, alters);
    }

    InputDescImage& addImage(const char* identifier, std::uint32_t uid, std::initializer_list<std::uint32_t> alters = {})
    {
        return adopt(*Details::newObject<InputDescImage>(), identifier, uid, alters);
    }

    InputDescString& addString(const char* identifier, std::uint32_t uid, const char* defaultText, std::initializer_list<std::uint32_t> alters = {})
    {
        return adopt(*Details::newObject<InputDescString>(defaultText), identifier, uid, alters);
    }

    // Builds both uid indexes; call before making instances.
    const PackageGraphDesc& finish()
    {
        desc.indexOutputs();
        desc.indexInputs();
        return desc;
    }

    PackageGraphDesc desc;

private:
    template <class D>
    D& adopt(D& input, const char* identifier, std::uint32_t uid, std::initializer_list<std::uint32_t> alters)
    {
        input.identifier = identifier;
        input.dollarIdentifier = identifier[0] == '$';
        input.uid = uid;
        input.alteredOutputs.assign(alters.begin(), alters.end());
        desc.inputs.push_back(&input);
        return input;
    }
};

// The uids of the outputs whose dirty flag was set, in output order; every
// flag is cleared.
inline std::vector<std::uint32_t> takeDirtyUids(const GraphInstance& graph)
{
    std::vector<std::uint32_t> uids;
    for (OutputInstance* output : graph.outputs()) {
        if (output->takeDirty()) {
            uids.push_back(output->desc()->uid);
        }
    }
    return uids;
}

inline void clearDirty(const GraphInstance& graph) { takeDirtyUids(graph); }

} // namespace Korvane::Testing
