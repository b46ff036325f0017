// How the binary rebuild links one output of a graph: taken as built,
// taken and configured with an explicit format and mipmap count, or derived
// as a new output (another size or mode, or channels read from elsewhere).
#pragma once

#include "linker/output_derivation.h"

#include <cstdint>

namespace Korvane::Details {

class RelinkContext;
struct OutputBinding;

struct OutputLinkPlan {
    enum Action : std::uint32_t {
        kChoose = 0,
        // Choose, then configure with format and mipmaps.
        kConfigure = 1,
        // Derive from the output with `derivation`; the linker names the new output.
        kDerive = 2,
    };

    Action action = kChoose;
    std::int32_t format = -1;
    std::int32_t mipmaps = -1;
    OutputDerivation derivation;
};

// The plan for a binding's output. An override is derived when its mode,
// width or height ask for it or when a channel is not the output's own
// channel at full range; otherwise it only configures. Without an override,
// an output whose described format the package's policy changed is
// configured with the described values. Channel source uids of other
// outputs are translated through the context (unknown ones pass unchanged).
OutputLinkPlan planOutputLink(const OutputBinding& binding, RelinkContext& context);

} // namespace Korvane::Details
