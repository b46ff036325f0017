// The staged sample package opened through the framework and rendered
// through the render bridge with the stand-in CPU engine (x86-64 machine
// code): what its description holds, and every output's pixels or value
// against what the package says they are: the pixel program against the IR
// interpreter, the stored bitmap, the uniform value functions, and the
// placeholder of a node the stand-in does not compute.
#include "framework/model/graph_instance.h"
#include "framework/model/input_desc_numerical.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/output_instance.h"
#include "framework/model/package_desc.h"
#include "framework/render/render_result_image.h"
#include "framework/render/render_result_numerical.h"
#include "framework/render/renderer.h"
#include "tests/framework/render/watchdog.h"
#include "tests/kit/sample_package.h"
#include "tests/kit/stand_in_module.h"
#include "tests/linker/codegen/jit_fixture_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

namespace Sample = TestKit::SamplePackage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Widens each byte to one char16_t without decoding anything, so the path has to be plain ASCII; a
// multi-byte UTF-8 character would turn into several wrong code units.
std::u16string widePath(const std::string& path) { return std::u16string(path.begin(), path.end()); }

// The encode rule of 8-bit channels: clamped to [0, 1], scaled and truncated.
std::uint8_t unorm8(float value) { return static_cast<std::uint8_t>(std::min(1.0f, std::max(0.0f, value)) * 255.0f); }

// Packs floats as raw bit patterns, the form in which the interpreter takes its inputs. A single
// value is splatted; two or more fill the lanes from 0 upwards in the order given. The number of
// values is not checked against the number of lanes.
TestKit::IrLanes lanes(std::initializer_list<float> values)
{
    TestKit::IrLanes out;
    if (values.size() == 1) {
        return TestKit::IrLanes::splat(std::bit_cast<std::uint32_t>(*values.begin()));
    }
    std::uint32_t k = 0;
    for (float v : values) {
        out.lane[k++] = std::bit_cast<std::uint32_t>(v);
    }
    return out;
}

// Owns a copy of the pixels, so it stays usable after the render result is gone. A default Image
// has zero size and no bytes.
struct Image {
    std::uint32_t width = 0, height = 0, format = 0;
    std::vector<std::uint8_t> bytes;
};

// A null or non-image result gives an empty Image, so a caller's width check fails instead of the
// test crashing. The copy takes 4 bytes a pixel and assumes tightly packed rows: a 16 x 16 texture
// gives 1024 bytes.
Image imageOf(const RenderResultPtr& result)
{
    Image image;
    if (!result || result->type() != kImage) {
        return image;
    }
    const EngineTextureDescription& texture = static_cast<const RenderResultImage&>(*result).texture().texture;
    image.width = texture.width;
    image.height = texture.height;
    image.format = texture.pixelFormat;
    const auto* pixels = static_cast<const std::uint8_t*>(texture.pixels);
    image.bytes.assign(pixels, pixels + 4u * texture.width * texture.height);
    return image;
}

// NaN compares unequal to everything, itself included, so a null or non-float result fails any
// EXPECT_EQ made on the return value.
float floatOf(const RenderResultPtr& result)
{
    if (!result || result->type() != kFloat) {
        return NAN;
    }
    return static_cast<const RenderResultNumerical<float>&>(*result).value;
}

class SamplePackageTest : public ::testing::Test {
protected:
    SamplePackageTest() : package(widePath(QNT_SAMPLE_PACKAGE).c_str(), PixelFormatPolicy{}) {}

    // Returns null for an unknown label, and instance() passes that on as a null instance; tests
    // therefore assert on the result before using it.
    const PackageGraphDesc* graph(const char* label) const
    {
        for (const PackageGraphDesc& desc : package.graphDescs()) {
            if (desc.label == label) {
                return &desc;
            }
        }
        return nullptr;
    }
    std::shared_ptr<GraphInstance> instance(const char* label) const
    {
        const PackageGraphDesc* desc = graph(label);
        return desc != nullptr ? GraphInstance::create(*desc) : nullptr;
    }
    // The cast is unchecked, so T must be the value type of the named input. As a reference cannot
    // express "not found", a missing identifier throws, which fails the running test.
    template <class T> static InputInstanceNumerical<T>& input(GraphInstance& graph, const char* identifier)
    {
        for (InputInstanceBase* input : graph.inputs()) {
            if (input->desc()->identifier == identifier) {
                return static_cast<InputInstanceNumerical<T>&>(*input);
            }
        }
        throw std::runtime_error(std::string("no input ") + identifier);
    }
    // Renders every output of the graph synchronously; the results in
    // output order.
    std::vector<RenderResultPtr> render(GraphInstance& graph)
    {
        // Marked dirty by hand so that a repeated render asks for every output, whichever inputs
        // were changed since the last one.
        for (OutputInstance* output : graph.outputs()) {
            output->markDirty();
        }
        // The graph has to be queued before the run starts, and results can be taken only after
        // it. They are taken in the order of outputs(), so results[i] belongs to output i.
        EXPECT_TRUE(renderer->enqueueGraph(graph));
        renderer->startRun(0, 0);
        std::vector<RenderResultPtr> results;
        for (OutputInstance* output : graph.outputs()) {
            results.push_back(output->takeResult());
        }
        return results;
    }

    // Members are destroyed in reverse order of declaration: the renderer goes first, while the
    // package is still alive, and the watchdog goes last, so it covers construction and teardown
    // of the others.
    Testing::Watchdog watchdog;
    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    PackageDesc package;
    std::unique_ptr<Renderer> renderer = std::make_unique<Renderer>(RenderBudget{256ull << 20, 2, 15}, module.handle());
};

TEST_F(SamplePackageTest, TheDescriptionHasTwoGraphsWithEveryWidgetKindPresetsAndIcons)
{
    ASSERT_EQ(package.graphDescs().size(), 2u);
    const PackageGraphDesc* tiles = graph(Sample::kTilesLabel);
    const PackageGraphDesc* paint = graph(Sample::kPaintLabel);
    ASSERT_NE(tiles, nullptr);
    ASSERT_NE(paint, nullptr);
    for (const PackageGraphDesc* desc : {tiles, paint}) {
        std::vector<std::string> usages;
        for (const GraphOutputDesc& output : desc->outputs) {
            // An output without channels is a value output and is written as "value" plus its type
            // number. One list can then check image and value outputs together, in order.
            usages.push_back(output.channels.empty() ? "value " + std::to_string(output.valueType)
                                                     : std::string(output.channels[0].usageText));
        }
        EXPECT_THAT(usages, ElementsAre("baseColor", "normal", "roughness", "value 0")) << desc->label;
        EXPECT_FALSE(desc->iconBytes.empty()) << desc->label;
        EXPECT_FALSE(desc->presets.empty()) << desc->label;
        std::vector<std::string> identifiers;
        for (const InputDescBase* input : desc->inputs) {
            identifiers.emplace_back(input->identifier);
        }
        EXPECT_THAT(identifiers, ::testing::IsSupersetOf({"$outputsize", "$randomseed"})) << desc->label;
    }
    // Every widget kind, from slider (1) to position (8).
    std::vector<std::int32_t> widgets;
    // The kinds are pooled over both graphs, as each needs to occur in only one of them.
    for (const PackageGraphDesc* desc : {tiles, paint}) {
        for (const InputDescBase* input : desc->inputs) {
            widgets.push_back(input->widget);
        }
    }
    for (std::int32_t kind = 1; kind <= 8; ++kind) {
        EXPECT_NE(std::find(widgets.begin(), widgets.end(), kind), widgets.end()) << "widget " << kind;
    }
    EXPECT_EQ(tiles->presets.size(), 2u);
    EXPECT_EQ(paint->presets.size(), 1u);
}

TEST_F(SamplePackageTest, TilesRendersItsProgramBitmapUniformAndValueAsThePackageSays)
{
    std::shared_ptr<GraphInstance> tiles = instance(Sample::kTilesLabel);
    ASSERT_NE(tiles, nullptr);
    std::vector<RenderResultPtr> results = render(*tiles);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_THAT(module.logOf({"Computed", "Placeholder"}),
                ::testing::AllOf(::testing::Contains("Computed h1 #3"), ::testing::Each(StartsWith("Computed"))));

    // The pixel program, every pixel against the interpreter.
    CodegenTest::StandAlonePixelProgram<X86Target> program(1, 1, Sample::tilesPixelProgram());
    // The size assertions come first because the pixel index below relies on a kSide x kSide
    // image. A failed ASSERT leaves only this lambda, not the test.
    const auto expectProgram = [&](const Image& image, float brightness) {
        constexpr std::uint32_t kSide = 1u << Sample::kTilesBaseColorExponent;
        ASSERT_EQ(image.width, kSide);
        ASSERT_EQ(image.height, kSide);
        // Only brightness varies between calls; the other inputs are never set by this test and so
        // keep the package defaults.
        const std::map<std::uint32_t, TestKit::IrLanes> inputs = {
            {Sample::kBrightness, lanes({brightness})},
            {Sample::kRotation, lanes({Sample::kRotationDefault})},
            {Sample::kTint, lanes({Sample::kTintDefault[0], Sample::kTintDefault[1], Sample::kTintDefault[2]})},
            {Sample::kOffset, lanes({Sample::kOffsetDefault[0], Sample::kOffsetDefault[1]})}};
        int wrong = 0;
        for (std::uint32_t y = 0; y < kSide; ++y) {
            for (std::uint32_t x = 0; x < kSide; ++x) {
                // Sampled at pixel centres: on a side of 4, pixel 0 lies at 0.125 and pixel 3 at
                // 0.875.
                const auto words = program.interpret((x + 0.5f) / kSide, (y + 0.5f) / kSide, inputs);
                for (std::uint32_t c = 0; c < 4; ++c) {
                    const std::uint8_t expected = unorm8(std::bit_cast<float>(words[c]));
                    // The counter moves only on a mismatch, so every wrong channel is counted but
                    // just the first 8 are reported.
                    if (image.bytes[4 * (y * kSide + x) + c] != expected && wrong++ < 8) {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    };
    const Image base = imageOf(results[0]);
    expectProgram(base, Sample::kBrightnessDefault);
    // Lighter and darker cells: the program's values are not all alike.
    EXPECT_NE(std::adjacent_find(base.bytes.begin(), base.bytes.end(), std::not_equal_to<>()), base.bytes.end());

    const Image normal = imageOf(results[1]);
    EXPECT_EQ(normal.width, 1u << Sample::kTilesNormalExponent);
    EXPECT_EQ(normal.bytes, Sample::tilesNormalPixels());

    const Image roughness = imageOf(results[2]);
    EXPECT_EQ(roughness.width, 1u << Sample::kTilesRoughnessExponent);
    const std::uint8_t grey = unorm8(Sample::kBrightnessDefault * 0.5f + 0.25f);
    // An empty image would skip this loop altogether; the width expectation above catches that
    // case.
    for (std::size_t p = 0; p < roughness.bytes.size(); p += 4) {
        ASSERT_THAT(std::vector<std::uint8_t>(roughness.bytes.begin() + p, roughness.bytes.begin() + p + 4),
                    ElementsAre(grey, grey, grey, 255))
            << "pixel " << p / 4;
    }
    EXPECT_EQ(floatOf(results[3]), Sample::kBrightnessDefault * 2.0f);

    // A new brightness reaches the program, the uniform and the value.
    input<float>(*tiles, "brightness").setValue(0.5f);
    results = render(*tiles);
    expectProgram(imageOf(results[0]), 0.5f);
    // 0.5 * 0.5 + 0.25 is 0.5 again, which encodes as 127 (127.5 truncated); the value output
    // doubles 0.5 to exactly 1.
    EXPECT_EQ(imageOf(results[2]).bytes[0], unorm8(0.5f));
    EXPECT_EQ(floatOf(results[3]), 1.0f);
}

TEST_F(SamplePackageTest, PaintGivesItsColourUniformlyAndAPlaceholderForTheNodeWithoutValue)
{
    std::shared_ptr<GraphInstance> paint = instance(Sample::kPaintLabel);
    ASSERT_NE(paint, nullptr);
    input<Math::Vector4<float>>(*paint, "color").setValue({0.25f, 0.5f, 1.0f, 1.0f});
    const std::vector<RenderResultPtr> results = render(*paint);
    ASSERT_EQ(results.size(), 4u);
    const Image colour = imageOf(results[0]);
    ASSERT_EQ(colour.width, 1u << Sample::kPaintExponent);
    // By the truncating encode, 0.25 becomes 63 (from 63.75), 0.5 becomes 127 and 1.0 becomes 255.
    for (std::size_t p = 0; p < colour.bytes.size(); p += 4) {
        ASSERT_THAT(std::vector<std::uint8_t>(colour.bytes.begin() + p, colour.bytes.begin() + p + 4),
                    ElementsAre(unorm8(0.25f), unorm8(0.5f), 255, 255))
            << "pixel " << p / 4;
    }
    // A placeholder is still an image of the output's full width. Its pixels are not compared; the
    // log below tells which nodes were replaced.
    EXPECT_EQ(imageOf(results[1]).width, 1u << Sample::kPaintExponent);
    EXPECT_EQ(floatOf(results[3]), Sample::kLevelDefault + 1.0f);
    // Without an image wired to the stencil its bitmap is a placeholder too.
    const std::vector<std::string> verdicts = module.logOf({"Computed", "Placeholder"});
    // Guards the begin() + 4 below. Only the first four entries are compared, in order, so further
    // log lines would not fail the test.
    ASSERT_GE(verdicts.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(verdicts.begin(), verdicts.begin() + 4),
                ElementsAre("Computed h1 #0", "Placeholder h1 #1: uniform node 1 has no value",
                            "Placeholder h1 #2: bitmap node 2: no image was pushed for its input", "Computed h1 #3"));
}

} // namespace
} // namespace Korvane
