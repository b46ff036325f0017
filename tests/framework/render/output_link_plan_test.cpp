// Which outputs the binary rebuild only takes, configures or derives, and
// the derivation records it hands to the linker.
#include "framework/model/relink_context.h"
#include "framework/render/graph_bindings.h"
#include "framework/render/output_link_plan.h"
#include "tests/framework/model/model_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace Korvane::Details {
namespace {

// Plans the link of one output binding at a time and checks the action chosen and the data that
// goes with it; the context has no link session, so nothing is linked. The first test sweeps one
// binding through the three actions: with nothing changed the output is only chosen, a changed
// format configures it, and a changed size, mode or channel derives a new output from it. The
// second checks that a derivation names its channel sources by the uids in the bindings'
// translations.
TEST(OutputLinkPlan, ChooseConfigureOrDeriveAsATable)
{
    Testing::GraphBuilder builder;
    builder.addOutput(100).pixelFormat = 4;
    builder.addOutput(101);
    const auto graph = GraphInstance::create(builder.finish());
    GraphBindings bindings(*graph);
    // No row overrides the mipmaps, so this 2 is what each configured or derived row expects back,
    // just as 4 is the described format.
    bindings.outputs[0].describedMipmaps = 2;
    bindings.outputs[0].translatedUid = 0x900; // renamed by the link
    bindings.outputs[1].translatedUid = 0x501;
    RelinkContext context(nullptr, &bindings, 1);

    // Starts from a default override, which keeps everything, so a row departs from the
    // description only in what its lambda sets.
    const auto withOverride = [](auto change) {
        OutputFormatState format;
        format.overridden = 1;
        change(format.override);
        return format;
    };
    // NaN compares unequal to every value, itself included. The row using it expects a derivation
    // with remap and levels both 1, not a level mistaken for the default.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        OutputFormatState format;
        bool formatChanged;
        OutputLinkPlan::Action action;
        // Compared for configured and derived rows only; the -1 of the choosing row is a filler.
        std::int32_t format_, mipmaps;
        // Compared for derived rows only. A high of 0.5 sets both, a channel swap sets remap
        // alone, and a width or mode leaves both 0.
        std::uint32_t remap, levels;
    } cases[] = {
        {"no override", OutputFormatState{}, false, OutputLinkPlan::kChoose, -1, -1, 0, 0},
        {"no override, format changed by the policy", OutputFormatState{}, true, OutputLinkPlan::kConfigure, 4, 2, 0,
         0},
        {"an override of the format only", withOverride([](OutputOverride& o) { o.pixelFormat = 9; }), false,
         OutputLinkPlan::kConfigure, 9, 2, 0, 0},
        {"an override keeping everything", withOverride([](OutputOverride&) {}), true, OutputLinkPlan::kConfigure, 4,
         2, 0, 0},
        {"a width", withOverride([](OutputOverride& o) { o.width = 64; }), false, OutputLinkPlan::kDerive, 4, 2, 0,
         0},
        {"a mode", withOverride([](OutputOverride& o) { o.mode = 2; }), false, OutputLinkPlan::kDerive, 4, 2, 0, 0},
        {"one channel's high at 0.5", withOverride([](OutputOverride& o) { o.channels[1].high = 0.5f; }), false,
         OutputLinkPlan::kDerive, 4, 2, 1, 1},
        {"two channels swapped",
         withOverride([](OutputOverride& o) {
             o.channels[0].sourceChannel = 1;
             o.channels[1].sourceChannel = 0;
         }),
         false, OutputLinkPlan::kDerive, 4, 2, 1, 0},
        {"a NaN level", withOverride([&](OutputOverride& o) { o.channels[3].low = nan; }), false,
         OutputLinkPlan::kDerive, 4, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share this binding, so both fields are assigned each time; otherwise a row
        // would inherit the state of the one before.
        OutputBinding& binding = bindings.outputs[0];
        binding.format = c.format;
        binding.formatChanged = c.formatChanged ? 1 : 0;
        const OutputLinkPlan plan = planOutputLink(binding, context);
        EXPECT_EQ(plan.action, c.action);
        if (c.action == OutputLinkPlan::kDerive) {
            EXPECT_EQ(plan.derivation.format, c.format_);
            EXPECT_EQ(plan.derivation.mipmaps, c.mipmaps);
            // The source is the uid after the rename, 0x900, since the described 100 no longer
            // names this output in the link.
            EXPECT_EQ(plan.derivation.sourceOutputUid, 0x900u);
            EXPECT_EQ(plan.derivation.remap, c.remap);
            EXPECT_EQ(plan.derivation.levels, c.levels);
        } else if (c.action == OutputLinkPlan::kConfigure) {
            EXPECT_EQ(plan.format, c.format_);
            EXPECT_EQ(plan.mipmaps, c.mipmaps);
        }
    }
}

TEST(OutputLinkPlan, ChannelSourcesAreTranslated)
{
    Testing::GraphBuilder builder;
    builder.addOutput(100);
    builder.addOutput(101);
    const auto graph = GraphInstance::create(builder.finish());
    GraphBindings bindings(*graph);
    bindings.outputs[0].translatedUid = 0x900;
    bindings.outputs[1].translatedUid = 0x501;
    RelinkContext context(nullptr, &bindings, 1);
    OutputBinding& binding = bindings.outputs[0];
    binding.format.overridden = 1;
    // The output's own uid is resolved through its translation as well, giving 0x900, while kNone
    // becomes 0.
    binding.format.override.channels[0].sourceUid = ChannelSource::kSelf;
    binding.format.override.channels[1].sourceUid = ChannelSource::kNone;
    binding.format.override.channels[2].sourceUid = 101;
    binding.format.override.channels[3].sourceUid = 777; // no such output: passed as it is
    binding.format.override.channels[3].sourceChannel = 2;
    const OutputLinkPlan plan = planOutputLink(binding, context);
    // Stops here on any other action, because the derivation checked below belongs to kDerive.
    ASSERT_EQ(plan.action, OutputLinkPlan::kDerive);
    EXPECT_EQ(plan.derivation.channels[0].sourceOutputUid, 0x900u);
    EXPECT_EQ(plan.derivation.channels[1].sourceOutputUid, 0u);
    EXPECT_EQ(plan.derivation.channels[2].sourceOutputUid, 0x501u);
    EXPECT_EQ(plan.derivation.channels[3].sourceOutputUid, 777u);
    EXPECT_EQ(plan.derivation.channels[3].sourceChannel, 2);
}

} // namespace
} // namespace Korvane::Details
