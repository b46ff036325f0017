// The bindings of one graph's inputs and outputs to the linked engine
// binary: each uid as the graph description gives it, the uid under which
// the link knows it (another one after a uid collision), and its index in
// the engine handle. Outputs also carry the override the next link applies
// and whether a prepared pass requested them since the last rebuild.
//
// Written and read on the render thread only, once constructed. `inputs` and
// `outputs` never change size: the uid-sorted indexes point into them.
#pragma once

#include "framework/base/aligned_allocator.h"
#include "framework/model/relink_context.h"
#include "framework/render/output_format_state.h"

#include <cstdint>

namespace Korvane {
class GraphInstance;
}

namespace Korvane::Details {

struct InputBinding {
    std::uint32_t initialUid = 0;
    std::uint32_t translatedUid = 0;
    std::int32_t engineIndex = -1;
};

struct OutputBinding {
    std::uint32_t initialUid = 0;
    std::uint32_t translatedUid = 0;
    std::int32_t engineIndex = -1;
    OutputFormatState format;
    std::uint8_t requested = 0;
    std::int32_t describedFormat = -1;
    std::int32_t describedMipmaps = 0;
    std::uint8_t formatChanged = 0;
};

class GraphBindings final : public UidBindingLookup {
public:
    explicit GraphBindings(const GraphInstance& instance);
    GraphBindings(const GraphBindings&) = delete;
    GraphBindings& operator=(const GraphBindings&) = delete;

    // Every translated uid back to its initial uid, every engine index -1.
    void resetTranslations();
    // Not linked; no output requested.
    void clearRequestMarks();
    void markLinked() { linked = 1; }

    InputBinding* findInput(std::uint32_t initialUid);
    OutputBinding* findOutput(std::uint32_t initialUid);
    // The translated-uid slot of the binding with that initial uid.
    std::uint32_t* findTranslatedUid(bool isOutput, std::uint32_t initialUid) override;

    Vector<InputBinding> inputs;
    Vector<OutputBinding> outputs;
    Vector<InputBinding*> inputsByUid;
    Vector<OutputBinding*> outputsByUid;
    std::uint8_t linked = 0;
};

} // namespace Korvane::Details
