// The stand-in engine computing real pixels from the binaries the linker
// builds, driven through its entry points: pixel programs of x86-64 code
// against the IR interpreter, uniform values in every pixel format, bitmaps,
// pushed images and channel shuffles, the "Computed" and "Placeholder"
// verdicts of the log, and broken offsets that give placeholders.
#include "framework/render/engine_api.h"
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/linker.h"
#include "platform/engine/engine_binary_reader.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/function_graph_writer.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/kit/stand_in_module.h"
#include "tests/linker/codegen/jit_fixture_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Details;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace Fixture = TestKit::JitLinkFixture;

constexpr std::uint32_t kSse2Platform = 19;
constexpr std::uint32_t kStdcPlatform = 16;
constexpr std::uint32_t kBytecodePlatform = 27;

// Links assemblies into one binary for a platform with every code
// generator installed.
std::vector<std::uint8_t> link(const std::vector<TestKit::Bytes>& assemblies, std::uint32_t platform)
{
    // The drivers are installed for the whole program, so they go in before the session is made
    // and are taken out again once the binary has been copied.
    installAllCodeGenDrivers();
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    // EXPECT is used throughout because this function returns a value, and the ASSERT macros of
    // GoogleTest work only in functions that return void.
    EXPECT_EQ(linkerSetupCreate(&setup, 0x10003, platform), 0u);
    EXPECT_EQ(linkSessionCreate(&session, setup), 0u);
    for (const TestKit::Bytes& assembly : assemblies) {
        LinkSourceDesc source;
        // The source refers to the assembly's own bytes. They belong to the caller's vector, which
        // outlives the session, so no copy is made here.
        source.pointer = assembly.data();
        source.size = assembly.size();
        source.callerTag = 1;
        EXPECT_EQ(linkSessionAddSource(session, &source), 0u);
    }
    const void* data = nullptr;
    std::uint64_t size = 0;
    EXPECT_EQ(linkSessionBuild(session, &data, &size), 0u);
    // The result is copied while the session still exists, because data was handed out by the
    // session that is destroyed next.
    std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                    static_cast<const std::uint8_t*>(data) + size);
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    installCodeGenDrivers(nullptr);
    return bytes;
}

std::vector<std::uint8_t> link(const TestKit::Bytes& assembly, std::uint32_t platform)
{
    return link(std::vector<TestKit::Bytes>{assembly}, platform);
}

// Parses a linked binary so that tests can look up node offsets, output nodes and input order
// instead of assuming where the linker put them.
StandInEngine::EngineBinaryView viewOf(const std::vector<std::uint8_t>& binary)
{
    StandInEngine::EngineBinaryView view;
    EXPECT_TRUE(StandInEngine::EngineBinaryReader::read(std::span(binary.data(), binary.size()), view).ok());
    return view;
}

// One output image as the engine handed it out.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;
    const void* address = nullptr; // of the engine's texture, released since
    std::vector<std::uint8_t> bytes;

    // The index counts elements of T, not bytes or pixels: channel c of pixel i in a four-channel
    // image is 4 * i + c. Copying with memcpy avoids reading a T through a byte pointer that may
    // not be aligned for it.
    template <class T> T at(std::uint64_t index) const
    {
        T value;
        std::memcpy(&value, bytes.data() + index * sizeof(T), sizeof(T));
        return value;
    }
};

// A context and a handle of the CPU stand-in over one binary; a start
// pushes outputs and answers their images in push order.
class Engine {
public:
    // The platform must be the one the binary was linked for, and it is set before the context is
    // made. The binary is moved into a member because the handle is given a pointer to its bytes,
    // so they have to stay in place while the handle lives.
    Engine(std::uint32_t platform, std::vector<std::uint8_t> binary) : binary_(std::move(binary))
    {
        module.controls().setPlatformId(platform);
        // outputReady is a static function and finds its object through this pointer, so it is set
        // before the callback is registered. It also means that two Engine objects must not be
        // alive at the same time.
        current = this;
        EnginePlatformDescription description{};
        entry<ContextInitFn>(kContextInit)(&context_, &description, kEngineApiVersion, 0x2A);
        auto set = entry<ContextSetCallbackFn>(kContextSetCallback);
        set(context_, kCallbackOutputReady, reinterpret_cast<EngineCallbackFn>(&Engine::outputReady));
        HardwareBudget budget{};
        EXPECT_EQ(entry<HandleInitFn>(kHandleInit)(&handle_, context_, binary_.data(), binary_.size(), &budget), 0u);
    }
    // Releases the handle before the context it was made with. Both go before binary_ is
    // destroyed, since members are destroyed after this body has run. The texture counts must then
    // agree, which shows that each texture handed to outputReady was given back.
    ~Engine()
    {
        entry<HandleReleaseFn>(kHandleRelease)(handle_);
        entry<ContextReleaseFn>(kContextRelease)(context_);
        EXPECT_EQ(module.controls().texturesMade(), module.controls().texturesReleased());
        current = nullptr;
    }
    // A copy would release the same handle and context a second time.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool ready() const { return handle_ != nullptr; }

    // The input is the engine's index, not the uid given to the graph writer: a graph whose one
    // input has uid 5 is edited with index 0. The pointer refers to a parameter and is valid only
    // during the call.
    void pushFloat(std::uint32_t input, float value)
    {
        EXPECT_EQ(entry<HandlePushSetInputFn>(kHandlePushSetInput)(handle_, 0, input, 0, &value, nullptr), 0u);
    }
    void pushImage(std::uint32_t input, const EngineTextureDescription* image)
    {
        EXPECT_EQ(entry<HandlePushSetInputFn>(kHandlePushSetInput)(handle_, 0, input, 5, image, nullptr), 0u);
    }

    // Runs one evaluation and returns what outputReady collected. The images have to be complete
    // when the start entry returns, because nothing waits for them here. The result is a copy, so
    // images of an earlier start stay usable after images_ is cleared by the next one.
    std::vector<Image> start(const std::vector<std::uint32_t>& outputs)
    {
        images_.clear();
        EXPECT_EQ(entry<HandlePushOutputsFn>(kHandlePushOutputs)(
                      handle_, 0, outputs.data(), static_cast<std::uint32_t>(outputs.size()), nullptr),
                  0u);
        EXPECT_EQ(entry<HandleStartFn>(kHandleStart)(handle_, 0), 0u);
        return images_;
    }

    // The engine's verdict lines, in order.
    std::vector<std::string> verdicts() const { return module.logOf({"Computed", "Placeholder"}); }

    TestKit::StandInModule& module = TestKit::StandInModule::cpu();

private:
    template <class F> F entry(std::uint32_t index) const { return module.entry<F>(engineEntryNames[index]); }

    // Called by the engine for each finished output with its index. It fetches the texture record,
    // copies the pixels into an Image and gives the texture back at once, so that a later output
    // can reuse the memory.
    static void outputReady(void* handle, std::uint32_t index, void*)
    {
        EngineTextureRecord record{};
        auto get = current->entry<HandleGetOutputsFn>(kHandleGetOutputs);
        EXPECT_EQ(get(handle, kEngineOutputImage, index, 1, &record), 0u);
        Image image;
        image.width = record.texture.width;
        image.height = record.texture.height;
        image.format = record.texture.pixelFormat;
        image.address = record.texture.pixels;
        const auto* pixels = static_cast<const std::uint8_t*>(record.texture.pixels);
        // The byte count follows from the pixel format, so images with fewer or wider channels are
        // copied in full. This has to come before the release below, after which the pixels may be
        // overwritten by another output.
        image.bytes.assign(pixels, pixels + levelZeroSize(image.format, image.width, image.height,
                                                          4ull * image.width * image.height));
        current->images_.push_back(std::move(image));
        current->entry<ContextTextureReleaseFn>(kContextTextureRelease)(current->context_, &record);
    }

    static Engine* current;
    std::vector<std::uint8_t> binary_;
    EngineContextPtr context_ = nullptr;
    EngineHandlePtr handle_ = nullptr;
    std::vector<Image> images_;
};
Engine* Engine::current = nullptr;

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// The encode rule at 8 bits: clamped to [0, 1], scaled and truncated.
std::uint8_t unorm8(float value)
{
    // 0.5 gives 127.5 and so 127, 1.5 gives 255 and -0.5 gives 0. The argument order matters for
    // NaN: max keeps its first argument when the comparison is false, so NaN becomes 0 and the
    // cast stays defined.
    return static_cast<std::uint8_t>(std::min(1.0f, std::max(0.0f, value)) * 255.0f);
}

// ---- Pixel programs against the IR interpreter -------------------------------

class PixelProgramTest : public ::testing::TestWithParam<std::uint32_t> {};

// Renders one pixel program into a float and an 8-bit output, compares both with the interpreter,
// then changes one input and does so again. The float output shows the exact bits, the 8-bit one
// the encoding of the same values.
TEST_P(PixelProgramTest, EveryPixelIsTheInterpretersValueAndAnEditChangesExactlyItsPixels)
{
    constexpr std::uint32_t kWidthExponent = 3, kHeightExponent = 2; // 8 x 4
    TestKit::EngineGraphWriter g(0x77);
    g.floatInput(Fixture::kInputA, Fixture::kInputADefault);
    g.floatInput(Fixture::kInputB, Fixture::kInputBDefault);
    const std::uint32_t pixels = g.pixelProgramNode(Fixture::pixelProgram(), true, kWidthExponent, kHeightExponent);
    g.imageOutput(200, pixels, 64); // RGBA float
    g.imageOutput(201, pixels, 0);  // RGBA 8-bit
    const std::vector<std::uint8_t> binary = link(g.build(), GetParam());
    const StandInEngine::EngineBinaryView view = viewOf(binary);
    // The interpreted program is set up from the target word stored in the binary, bit 8 and the
    // low byte, so that it runs under the same target settings as the linked code.
    CodegenTest::StandAlonePixelProgram<X86Target> program((view.targetCaps >> 8) & 1, view.targetCaps & 0xFF);

    Engine engine(GetParam(), binary);
    ASSERT_TRUE(engine.ready());
    const std::uint32_t width = 1u << kWidthExponent, height = 1u << kHeightExponent;
    // The interpreter's values for inputs (a, b), pixel by pixel, row by row.
    auto expected = [&](float a, float b) {
        std::vector<std::array<std::uint32_t, 4>> values;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Coordinates are taken at pixel centres: column 0 of 8 is 0.5 / 8 = 0.0625 and
                // row 3 of 4 is 3.5 / 4 = 0.875. Without the half the two sides would evaluate
                // different points.
                values.push_back(program.interpret((x + 0.5f) / width, (y + 0.5f) / height, a, b));
            }
        }
        return values;
    };
    auto check = [&](const std::vector<Image>& images, const std::vector<std::array<std::uint32_t, 4>>& values) {
        ASSERT_EQ(images.size(), 2u);
        ASSERT_EQ(images[0].width, width);
        ASSERT_EQ(images[0].height, height);
        for (std::uint32_t i = 0; i < width * height; ++i) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                // Floats are compared as bit patterns, so that equal NaNs match and 0 and -0 count
                // as different.
                EXPECT_EQ(images[0].at<std::uint32_t>(4 * i + c), values[i][c]) << "pixel " << i << " channel " << c;
                EXPECT_EQ(images[1].at<std::uint8_t>(4 * i + c), unorm8(std::bit_cast<float>(values[i][c])))
                    << "pixel " << i << " channel " << c;
            }
        }
    };

    const auto before = expected(Fixture::kInputADefault, Fixture::kInputBDefault);
    const std::vector<Image> first = engine.start({0, 1});
    check(first, before);
    EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0", "Computed h1 #1"));

    // Input b (engine input 1) changes: exactly the pixels whose values the
    // interpreter changes are new.
    engine.pushFloat(1, 0.25f);
    const auto after = expected(Fixture::kInputADefault, 0.25f);
    const std::vector<Image> second = engine.start({0, 1});
    check(second, after);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // A pixel of the float image is four floats, 16 bytes. Comparing the two renderings with
        // each other also catches a pixel that changed although the interpreter's value did not.
        const bool changed = std::memcmp(&first[0].bytes[16 * i], &second[0].bytes[16 * i], 16) != 0;
        EXPECT_EQ(changed, before[i] != after[i]) << "pixel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(X64Platforms, PixelProgramTest, ::testing::Values(kSse2Platform, kStdcPlatform));

// ---- Uniform values -------------------------------------------------------------

TEST(StandInCompute, AUniformGivesItsColourInEveryPixelFormat)
{
    // Values exact in every width: the mean of red, green and blue is 0.75.
    const float colour[4] = {0.25f, 0.5f, 1.5f, -0.5f};
    struct Case {
        std::uint32_t format;
        std::vector<std::uint8_t> pixel;
    };
    // Writes each word low byte first, the order in which the image bytes are compared.
    auto u16s = [](std::initializer_list<std::uint16_t> words) {
        std::vector<std::uint8_t> out;
        for (std::uint16_t w : words) {
            out.push_back(static_cast<std::uint8_t>(w));
            out.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        return out;
    };
    auto f32s = [](std::initializer_list<float> values) {
        std::vector<std::uint8_t> out;
        for (float v : values) {
            const std::uint32_t w = bitsOf(v);
            for (int k = 0; k < 4; ++k) {
                out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
            }
        }
        return out;
    };
    // The integer formats clamp and truncate: at 8 bits 0.25 gives 63.75 and so 63, 1.5 gives 255
    // and -0.5 gives 0. At 16 bits 0.25 gives 16383. Float and half formats keep 1.5 and -0.5 as
    // they are. Formats with one channel hold the mean, (0.25 + 0.5 + 1.5) / 3 = 0.75, which is
    // 191 at 8 bits.
    const std::vector<Case> cases = {
        {0, {63, 127, 255, 0}},
        {8, {63, 127, 255}},
        {12, {191}},
        {16, u16s({16383, 32767, 65535, 0})},
        {24, u16s({16383, 32767, 65535})},
        {28, u16s({49151})},
        {64, f32s({0.25f, 0.5f, 1.5f, -0.5f})},
        {72, f32s({0.25f, 0.5f, 1.5f})},
        {76, f32s({0.75f})},
        {80, u16s({0x3400, 0x3800, 0x3E00, 0xB800})},
        {88, u16s({0x3400, 0x3800, 0x3E00})},
        {92, u16s({0x3A00})},
    };
    TestKit::EngineGraphWriter g(0x78);
    const std::uint32_t node = g.uniformValue(true, {colour[0], colour[1], colour[2], colour[3]}, 1, 2, 3);
    std::vector<std::uint32_t> outputs;
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        // All outputs share one node, so only the pixel format differs between the images. The uid
        // 300 + i names the output in the graph, while start takes the index i.
        g.imageOutput(300 + i, node, cases[i].format);
        outputs.push_back(i);
    }
    Engine engine(kBytecodePlatform, link(g.build(), kBytecodePlatform));
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> images = engine.start(outputs);
    ASSERT_EQ(images.size(), cases.size());
    for (std::uint32_t i = 0; i < cases.size(); ++i) {
        const Image& image = images[i];
        EXPECT_EQ(image.format, cases[i].format);
        ASSERT_EQ(image.width * image.height, 8u);
        // Checks that the eight pixels are stored without padding, also for three-channel formats.
        // The comparison below steps through the bytes by the pixel's size and relies on this.
        ASSERT_EQ(image.bytes.size(), 8 * cases[i].pixel.size()) << "format " << cases[i].format;
        for (std::uint32_t p = 0; p < 8; ++p) {
            EXPECT_TRUE(std::equal(cases[i].pixel.begin(), cases[i].pixel.end(),
                                   image.bytes.begin() + p * cases[i].pixel.size()))
                << "format " << cases[i].format << " pixel " << p;
        }
    }
}

TEST(StandInCompute, AUniformValueFunctionRunsOnceWithTheCurrentInputs)
{
    TestKit::EngineGraphWriter g(0x79);
    g.floatInput(5, 0.5f);
    const std::uint32_t node = g.uniformFunction(TestKit::EngineGraphWriter::addInputFunction(5, 1.0f), false, 2, 0);
    g.imageOutput(400, node, 76); // one float channel
    Engine engine(kSse2Platform, link(g.build(), kSse2Platform));
    ASSERT_TRUE(engine.ready());
    std::vector<Image> images = engine.start({0});
    ASSERT_EQ(images.size(), 1u);
    for (std::uint32_t p = 0; p < 4; ++p) {
        EXPECT_EQ(images[0].at<float>(p), 1.5f);
    }
    engine.pushFloat(0, 2.0f);
    images = engine.start({0});
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].at<float>(3), 3.0f);
    // The log runs on across starts, so the verdict of the first start is still in the list when
    // the second one is checked.
    EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0", "Computed h1 #0"));
}

// ---- Bitmaps, pushed images and channel shuffles ----------------------------------

TEST(StandInCompute, BitmapsAndAShuffleOfThemGiveThePackagesPixels)
{
    // A 4 x 2 colour bitmap at 8 bits and a one-channel float bitmap.
    TestKit::Bytes colourPixels;
    // Pixel p is (10p, 200 - p, p * p, 255), so pixel 3 is (30, 197, 9, 255). No two pixels are
    // alike, and a swapped row, pixel or colour channel shows up in the comparison.
    for (std::uint8_t p = 0; p < 8; ++p) {
        colourPixels.insert(colourPixels.end(), {static_cast<std::uint8_t>(10 * p), static_cast<std::uint8_t>(200 - p),
                                                 static_cast<std::uint8_t>(p * p), 255});
    }
    TestKit::Bytes greyPixels;
    for (std::uint32_t p = 0; p < 8; ++p) {
        TestKit::putU32(greyPixels, bitsOf(0.125f * static_cast<float>(p)));
    }
    TestKit::EngineGraphWriter g(0x7A);
    const std::uint32_t colour = g.bitmap(true, 3, 2, 1, colourPixels);
    const std::uint32_t grey = g.bitmap(false, 33, 2, 1, greyPixels, 3);
    // (blue of colour, grey, red of colour, alpha of colour).
    const std::uint32_t mixed = g.shuffle(colour, grey, {2, 4, 0, 3}, 2, 1, 3);
    g.imageOutput(500, colour, 0);
    g.imageOutput(501, grey, 76);
    g.imageOutput(502, mixed, 64);
    Engine engine(kSse2Platform, link(g.build(), kSse2Platform));
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> images = engine.start({0, 1, 2});
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].bytes, colourPixels);
    EXPECT_EQ(images[1].bytes, greyPixels);
    for (std::uint32_t p = 0; p < 8; ++p) {
        // For pixel 3 the shuffle takes blue 9 / 255, grey 0.375, red 30 / 255 and alpha 1.
        // Selector 4 is the first channel of the second image, since 0 to 3 select from the first.
        const float expected[4] = {colourPixels[4 * p + 2] / 255.0f, 0.125f * static_cast<float>(p),
                                   colourPixels[4 * p] / 255.0f, 1.0f};
        for (std::uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(images[2].at<float>(4 * p + c), expected[c]) << "pixel " << p << " channel " << c;
        }
    }
    EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0", "Computed h1 #1", "Computed h1 #2"));
}

TEST(StandInCompute, AnImagePushedForAGraphInputIsReadNearestScaled)
{
    TestKit::EngineGraphWriter g(0x7B);
    g.imageInput(7);
    const std::uint32_t node = g.inputBitmap(7, true, 2, 1); // 4 x 2
    g.imageOutput(600, node, 0);
    Engine engine(kSse2Platform, link(g.build(), kSse2Platform));
    ASSERT_TRUE(engine.ready());
    // Nothing pushed yet: a placeholder that says why.
    engine.start({0});
    EXPECT_THAT(engine.verdicts(), ElementsAre(HasSubstr("Placeholder h1 #0: bitmap node 0: no image was pushed")));

    // A 2 x 1 image in blue, green, red, alpha order.
    std::uint8_t pixels[8] = {30, 20, 10, 255, 60, 50, 40, 128};
    const EngineTextureDescription image{pixels, 2, 1, 0, 0xC6, 1, 0};
    engine.pushImage(0, &image);
    const std::vector<Image> images = engine.start({0});
    ASSERT_EQ(images.size(), 1u);
    // Each image pixel covers two columns, and both rows repeat the single image row. The first
    // source pixel 30, 20, 10 comes out as 10, 20, 30, because the pushed description puts blue
    // first and the output has red first.
    const std::vector<std::uint8_t> expected = {10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 128, 40, 50, 60, 128,
                                                10, 20, 30, 255, 10, 20, 30, 255, 40, 50, 60, 128, 40, 50, 60, 128};
    EXPECT_EQ(images[0].bytes, expected);
}

// ---- Placeholders ------------------------------------------------------------------

// Overwrites the u32 at `at` of the binary.
void patch(std::vector<std::uint8_t>& binary, std::uint64_t at, std::uint32_t value)
{
    // Stops before the copy when the word would not lie wholly inside the binary, so that a wrong
    // position fails the test instead of writing past the vector.
    ASSERT_LE(at + 4, binary.size());
    std::memcpy(&binary[at], &value, 4);
}

TEST(StandInCompute, ACodeOffsetOrPayloadIndexOutOfRangeGivesALoggedPlaceholder)
{
    TestKit::EngineGraphWriter g(0x7C);
    const std::uint32_t program = g.pixelProgramNode(Fixture::pixelProgram(), true, 2, 2);
    const std::uint32_t bitmap = g.bitmap(true, 3, 1, 1, TestKit::Bytes(16, 0x40));
    g.imageOutput(700, program, 0);
    g.imageOutput(701, bitmap, 0);
    std::vector<std::uint8_t> binary = link(g.build(), kSse2Platform);
    // The nodes are found through the outputs because the linker decides their order. Both patches
    // overwrite words in place, so the offsets in the view stay right after the first one.
    const StandInEngine::EngineBinaryView view = viewOf(binary);
    ASSERT_EQ(view.nodes.size(), 2u);
    // Each node's first body word: the program's code offset, the bitmap's
    // payload index.
    patch(binary, view.nodes[view.outputs[0].node].offset + 4, view.machineCode.size + 16);
    // The graph has one bitmap and so needs no sixth payload; index 5 lies past the end of the
    // payload table.
    patch(binary, view.nodes[view.outputs[1].node].offset + 4, 5);

    Engine engine(kSse2Platform, binary);
    // The broken words do not keep the handle from being created. They show up when the node is
    // evaluated, and then only as a placeholder for that output.
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> images = engine.start({0, 1});
    ASSERT_EQ(images.size(), 2u);
    // A placeholder keeps the size of the output it replaces: 4 x 4 pixels for the program and 2 x
    // 2 for the bitmap, at four bytes each.
    EXPECT_EQ(images[0].bytes.size(), 4u * 16);
    EXPECT_EQ(images[1].bytes.size(), 4u * 4);
    EXPECT_THAT(engine.verdicts(),
                ElementsAre(HasSubstr("Placeholder h1 #0: pixel-program node 0: its code offset"),
                            "Placeholder h1 #1: bitmap node 1: payload index 5 is out of range"));
}

TEST(StandInCompute, AReleasedTextureServesTheNextOneOfItsSizeWrittenAnew)
{
    // A computed output and a placeholder of the same size: each takes the
    // memory the other released just before, and is written entirely.
    TestKit::EngineGraphWriter g(0x7B);
    g.floatInput(Fixture::kInputA, Fixture::kInputADefault);
    g.floatInput(Fixture::kInputB, Fixture::kInputBDefault);
    g.imageOutput(750, g.pixelProgramNode(Fixture::pixelProgram(), true, 3, 2), 64);
    g.imageOutput(751, g.uniform(true, 3, 2), 64);
    const std::vector<std::uint8_t> binary = link(g.build(), kSse2Platform);
    std::vector<Image> fresh;
    {
        // This engine lives in its own block so that it is gone before the next one is made; its
        // destructor would otherwise clear Engine::current under the second engine.
        Engine engine(kSse2Platform, binary);
        ASSERT_TRUE(engine.ready());
        fresh = engine.start({0});
        const std::vector<Image> placeholder = engine.start({1});
        fresh.insert(fresh.end(), placeholder.begin(), placeholder.end());
        EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0", HasSubstr("Placeholder h1 #1")));
    }
    ASSERT_EQ(fresh.size(), 2u);
    ASSERT_EQ(fresh[0].bytes.size(), fresh[1].bytes.size());
    // The two images must differ, or bytes left over from the previous user of the memory could
    // not be told from newly written ones.
    ASSERT_NE(fresh[0].bytes, fresh[1].bytes);

    Engine engine(kSse2Platform, binary);
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> first = engine.start({0, 1});
    // The reversed order makes the computed image follow a placeholder in the same memory, the
    // opposite of the first start. Across both starts each kind of output is written over the
    // other.
    const std::vector<Image> second = engine.start({1, 0});
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[1].address, first[0].address);
    EXPECT_EQ(second[1].address, first[0].address);
    EXPECT_EQ(first[0].bytes, fresh[0].bytes);
    EXPECT_EQ(first[1].bytes, fresh[1].bytes);
    EXPECT_EQ(second[0].bytes, fresh[1].bytes);
    EXPECT_EQ(second[1].bytes, fresh[0].bytes);
}

TEST(StandInCompute, PlaceholdersFollowOnlyTheInputsTheirNodeReads)
{
    // Output 800 reads input 5 through its node function; output 801 reads
    // nothing. Neither kind-12 node has a value, so both are placeholders.
    TestKit::EngineGraphWriter g(0x7D);
    g.floatInput(5, 0.5f);
    const std::uint32_t reader = g.functionNode(TestKit::EngineGraphWriter::addInputFunction(5, 1.0f));
    const std::uint32_t plain = g.uniform(true, 1, 1);
    g.imageOutput(800, reader, 0);
    g.imageOutput(801, plain, 0);
    Engine engine(kBytecodePlatform, link(g.build(), kBytecodePlatform));
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> first = engine.start({0, 1});
    // The engine input 0 is the one with uid 5, which only the first node's function reads. The
    // first placeholder must therefore change and the second must keep its bytes.
    engine.pushFloat(0, 0.9f);
    const std::vector<Image> second = engine.start({0, 1});
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(first[0].bytes, second[0].bytes);
    EXPECT_EQ(first[1].bytes, second[1].bytes);
    EXPECT_THAT(engine.verdicts(), ElementsAre("Placeholder h1 #0: uniform node 0 has no value",
                                               "Placeholder h1 #1: uniform node 1 has no value",
                                               "Placeholder h1 #0: uniform node 0 has no value",
                                               "Placeholder h1 #1: uniform node 1 has no value"));
}

} // namespace

// Four starts step the two inputs through (0.5, 0.5), (0.5, 0.9), (0.1, 0.9) and (0.1, 0.1). After
// each single edit the edited graph's placeholder must differ from the one before, while the other
// stays the same.
TEST(StandInCompute, AnEditInOneGraphLeavesThePlaceholdersOfAnotherGraphAlone)
{
    // Two graphs whose node functions both read an input of uid 5; the link
    // renames the second graph's input.
    auto graph = [](std::uint32_t assemblyUid, std::uint32_t output) {
        TestKit::EngineGraphWriter g(assemblyUid);
        g.floatInput(5, 0.5f);
        g.imageOutput(output, g.functionNode(TestKit::EngineGraphWriter::addInputFunction(5, 1.0f)), 0);
        return g.build();
    };
    const std::vector<std::uint8_t> binary = link({graph(0x81, 810), graph(0x82, 820)}, kBytecodePlatform);
    const StandInEngine::EngineBinaryView view = viewOf(binary);
    ASSERT_EQ(view.inputs.size(), 2u);
    // Input 0 keeps uid 5, so it belongs to the first graph and index 1 must be the renamed input
    // of the second. The pushes below depend on that order.
    ASSERT_EQ(view.inputs[0].uid, 5u);
    Engine engine(kBytecodePlatform, binary);
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> first = engine.start({0, 1});
    engine.pushFloat(1, 0.9f); // the renamed input of the second graph
    const std::vector<Image> second = engine.start({0, 1});
    engine.pushFloat(0, 0.1f);
    const std::vector<Image> third = engine.start({0, 1});
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(first[0].bytes, second[0].bytes);
    EXPECT_NE(first[1].bytes, second[1].bytes);
    EXPECT_NE(second[0].bytes, third[0].bytes);
    EXPECT_EQ(second[1].bytes, third[1].bytes);
    // Where the link put each graph does not count: equal inputs, equal
    // placeholders.
    engine.pushFloat(1, 0.1f);
    const std::vector<Image> fourth = engine.start({0, 1});
    ASSERT_EQ(fourth.size(), 2u);
    EXPECT_EQ(fourth[0].bytes, fourth[1].bytes);
    EXPECT_EQ(fourth[0].bytes, third[0].bytes);
}

// ---- Pixel programs that sample ------------------------------------------------------

namespace {

// A colour pixel program returning its slot-0 image at its own coordinate,
// nearest and wrapping.
TestKit::Bytes samplingProgram()
{
    TestKit::FunctionGraphWriter g;
    const std::uint16_t uv = g.nodeInput(FunctionValueType::Float2, static_cast<std::uint16_t>(Fixture::kCoordinateSlot));
    g.sample(FunctionNodeOp::SampleColour, FunctionValueType::Float4, uv, 0, 0);
    return g.bytes();
}

// The bitmap and the program have the same size, so the centre of each output pixel falls on the
// centre of one bitmap pixel. Nearest sampling then has to return the bitmap byte for byte.
TEST(StandInCompute, APixelProgramSamplingABitmapAtItsOwnCoordinateReproducesIt)
{
    TestKit::Bytes pixels;
    // 1024 floats that repeat every 37 values from -1 to 8, all exact in a float. A row holds 32
    // floats, which shares no factor with 37, so no two of the 32 rows are equal and a misplaced
    // tile or row is noticed. Values outside 0 to 1 would reveal clamping.
    for (std::uint32_t k = 0; k < 4 * 8 * 32; ++k) {
        TestKit::putU32(pixels, bitsOf(static_cast<float>(k % 37) * 0.25f - 1.0f));
    }
    TestKit::EngineGraphWriter g(0x7E);
    // 8 x 32 floats: two tiles across and two down.
    const std::uint32_t bitmap = g.bitmap(true, 35, 3, 5, pixels, 3);
    const std::uint32_t program = g.samplingPixelProgramNode(samplingProgram(), {bitmap}, true, 3, 5, 3);
    g.imageOutput(900, program, 64);
    Engine engine(kSse2Platform, link(g.build(), kSse2Platform));
    ASSERT_TRUE(engine.ready());
    const std::vector<Image> images = engine.start({0});
    EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bytes, pixels);
}

TEST(StandInCompute, AnImagePushedForAGraphInputReachesAPixelProgramThatSamplesIt)
{
    TestKit::EngineGraphWriter g(0x7F);
    g.imageInput(7);
    // Three sizes meet here: the pushed image is 2 x 1, the node that receives it 2 x 2 and the
    // program that samples it 4 x 2. The image has to be fitted to the node before it can be
    // sampled.
    const std::uint32_t image = g.inputBitmap(7, true, 1, 1, 3); // 2 x 2 float
    const std::uint32_t program = g.samplingPixelProgramNode(samplingProgram(), {image}, true, 2, 1, 3);
    g.imageOutput(910, program, 64);
    Engine engine(kSse2Platform, link(g.build(), kSse2Platform));
    ASSERT_TRUE(engine.ready());
    const float pixels[2][4] = {{0.5f, 0.25f, 2.0f, 1.0f}, {-1.0f, 0.75f, 0.125f, 0.5f}};
    // The description takes a pointer to non-const pixels, hence the cast. The channels are
    // already in red, green, blue, alpha order, so they must arrive unchanged.
    const EngineTextureDescription pushed{const_cast<float*>(&pixels[0][0]), 2, 1, 64, 0xE4, 1, 0};
    engine.pushImage(0, &pushed);
    const std::vector<Image> images = engine.start({0});
    EXPECT_THAT(engine.verdicts(), ElementsAre("Computed h1 #0"));
    ASSERT_EQ(images.size(), 1u);
    // 4 x 2 output of a 2 x 2 node of a 2 x 1 image: pixel (x, y) shows
    // image pixel x / 2.
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                // Pixel (2, 1) starts at float 4 * (4 * 1 + 2) = 24. Its centre is at 2.5 / 4 =
                // 0.625, which falls in the right half, so it shows image pixel 2 / 2 = 1. The row
                // y has no influence because the image has one row.
                EXPECT_EQ(images[0].at<float>(4 * (4 * y + x) + c), pixels[x / 2][c]) << x << ", " << y << ": " << c;
            }
        }
    }
}

} // namespace
