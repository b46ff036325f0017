// The stand-in engine driven directly through its exported entry points,
// with a binary the linker built: descriptions from the binary's rows, jobs
// reported in push order during the start, images of the output's size
// whose pixels follow the pushed inputs, and balanced texture memory.
#include "framework/render/engine_api.h"
#include "linker/linker.h"
#include "platform/engine/engine_binary_reader.h"
#include "tests/kit/render_fixture.h"
#include "tests/kit/stand_in_module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Details;
using ::testing::ElementsAre;

using Testing::kBytecodePlatform;

// One linked binary of a graph with float input 5, image output 100 on a
// 32 x 16 node (pixel format 0, 4 bytes a pixel) and image output 101 on a
// node that reads the input; `relink` links it again, with the cache map
// from the previous binary to the new one.
struct LinkedBinary {
    LinkedBinary() { link(bytes, size); }

    void link(std::vector<std::uint8_t>& out, std::uint64_t& outSize)
    {
        const TestKit::Bytes assembly = Testing::testGraphAssembly(0x1234);
        if (setup == nullptr) {
            EXPECT_EQ(linkerSetupCreate(&setup, 0x10003, kBytecodePlatform), 0u);
            EXPECT_EQ(linkSessionCreate(&session, setup), 0u);
        }
        LinkSourceDesc source;
        source.pointer = assembly.data();
        source.size = assembly.size();
        source.callerTag = 1;
        EXPECT_EQ(linkSessionAddSource(session, &source), 0u);
        const void* data = nullptr;
        EXPECT_EQ(linkSessionBuild(session, &data, &outSize), 0u);
        out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + outSize);
        EXPECT_EQ(linkSessionMakeCacheMap(session, &cacheMap, nullptr, cacheMap), 0u);
    }
    void relink() { link(relinked, relinkedSize); }
    ~LinkedBinary()
    {
        linkSessionDestroy(session);
        linkerSetupDestroy(setup);
    }

    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
    const void* cacheMap = nullptr; // owned by the session
    std::uint64_t relinkedSize = 0;
    std::vector<std::uint8_t> relinked;
};

// What the engine reported through the callbacks of one start.
struct Reports {
    std::vector<std::string> order;
    std::vector<EngineTextureRecord> textures;
    static Reports* current;
    static HandleGetOutputsFn getOutputs;
    // Called with the handle at every output report, inside the start.
    static void (*duringStart)(void* handle);

    static void outputReady(void* handle, std::uint32_t index, void* userData)
    {
        if (duringStart != nullptr) {
            duringStart(handle);
        }
        current->order.push_back("output #" + std::to_string(index) + " " + static_cast<const char*>(userData));
        EngineTextureRecord record{};
        EXPECT_EQ(getOutputs(handle, kEngineOutputImage, index, 1, &record), 0u);
        current->textures.push_back(record);
    }
    static void jobFinished(void*, void* userData)
    {
        current->order.push_back(std::string("job ") + (userData ? static_cast<const char*>(userData) : "null"));
    }
    static void* allocate(std::uint64_t size, std::uint64_t) { return std::malloc(size); }
    static void release(void* memory) { std::free(memory); }
};
Reports* Reports::current = nullptr;
HandleGetOutputsFn Reports::getOutputs = nullptr;
void (*Reports::duringStart)(void*) = nullptr;

class StandInEngineDirect : public ::testing::Test {
protected:
    template <std::uint32_t I> typename EntryType<I>::type entry()
    {
        return module.entry<typename EntryType<I>::type>(engineEntryNames[I]);
    }

    void SetUp() override
    {
        ASSERT_NE(module.handle(), nullptr);
        module.controls().setPlatformId(kBytecodePlatform);
        Reports::getOutputs = entry<kHandleGetOutputs>();
        Reports::current = &reports;
        Reports::duringStart = nullptr;
        EnginePlatformDescription platform{};
        ASSERT_EQ(entry<kContextInit>()(&context, &platform, kEngineApiVersion, 0x2A), 0u);
        auto set = entry<kContextSetCallback>();
        set(context, kCallbackOutputReady, reinterpret_cast<EngineCallbackFn>(&Reports::outputReady));
        set(context, kCallbackJobFinished, reinterpret_cast<EngineCallbackFn>(&Reports::jobFinished));
        set(context, kCallbackAllocate, reinterpret_cast<EngineCallbackFn>(&Reports::allocate));
        set(context, kCallbackRelease, reinterpret_cast<EngineCallbackFn>(&Reports::release));
        HardwareBudget budget{};
        ASSERT_EQ(entry<kHandleInit>()(&handle, context, binary.bytes.data(), binary.size, &budget), 0u);
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override
    {
        for (EngineTextureRecord& texture : reports.textures) {
            entry<kContextTextureRelease>()(context, &texture);
        }
        entry<kHandleRelease>()(handle);
        entry<kContextRelease>()(context);
        EXPECT_EQ(module.controls().texturesMade(), module.controls().texturesReleased());
        EXPECT_EQ(module.controls().badTextureReleases(), 0u);
        EXPECT_EQ(module.controls().liveHandles(), 0);
        EXPECT_EQ(module.controls().liveContexts(), 0);
    }

    // Pushes input 0 and the outputs (output 0 unless given) with the user
    // data texts "in" and "out", then starts.
    void pushAndStart(float value, std::vector<std::uint32_t> outputs = {0})
    {
        ASSERT_EQ(entry<kHandlePushSetInput>()(handle, 0, 0, 0, &value, const_cast<char*>("in")), 0u);
        render(handle, outputs);
    }
    // Pushes the outputs and starts.
    void render(EngineHandlePtr on, std::vector<std::uint32_t> outputs)
    {
        ASSERT_EQ(entry<kHandlePushOutputs>()(on, 0, outputs.data(), static_cast<std::uint32_t>(outputs.size()),
                                              const_cast<char*>("out")),
                  0u);
        EXPECT_EQ(entry<kHandleStart>()(on, 0), 0u);
    }
    bool samePixels(std::size_t a, std::size_t b) const
    {
        const EngineTextureDescription& first = reports.textures[a].texture;
        return std::memcmp(first.pixels, reports.textures[b].texture.pixels, 4u * first.width * first.height) == 0;
    }

    // The output that reads input 0 (through its node function).
    static constexpr std::uint32_t kReader = 1;

    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    LinkedBinary binary;
    Reports reports;
    EngineContextPtr context = nullptr;
    EngineHandlePtr handle = nullptr;
};

TEST_F(StandInEngineDirect, DescribesTheBinaryAndReportsJobsInPushOrder)
{
    EngineHandleDescription desc{};
    entry<kHandleGetDesc>()(handle, &desc);
    EXPECT_EQ(desc.outputCount, 2u);
    EXPECT_EQ(desc.inputCount, 1u);
    EngineIoDescription io{};
    entry<kHandleGetOutputDesc>()(handle, 0, &io);
    EXPECT_EQ(io.uid, 100u);
    entry<kHandleGetInputDesc>()(handle, 0, &io);
    EXPECT_EQ(io.uid, 5u);
    EXPECT_NE(entry<kHandleGetInputDesc>()(handle, 1, &io), 0u);

    pushAndStart(0.25f);
    EXPECT_THAT(reports.order, ElementsAre("job in", "output #0 out", "job out"));
    EXPECT_THAT(module.logOf({"PushSetInput", "PushOutputs", "Start", "OutputReady", "JobFinished", "GetOutputs"}),
                ElementsAre("PushSetInput h1 0x0 #0 type 0 user", "PushOutputs h1 0x0 #0 user", "Start h1",
                            "JobFinished h1", "OutputReady h1 #0", "GetOutputs h1 0 #0", "JobFinished h1"));

    ASSERT_EQ(reports.textures.size(), 1u);
    const EngineTextureDescription& image = reports.textures[0].texture;
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.height, 16u);
    EXPECT_EQ(image.pixelFormat, 0u);
    EXPECT_NE(image.pixels, nullptr);
}

TEST_F(StandInEngineDirect, AChangedInputChangesTheImageOfANodeThatReadsItAndTheSameInputRepeatsIt)
{
    // Output 1 reads the input through its node function, output 0 does not.
    for (float value : {0.25f, 0.75f, 0.25f}) {
        pushAndStart(value, {0, 1});
    }
    ASSERT_EQ(reports.textures.size(), 6u);
    EXPECT_FALSE(samePixels(1, 3));
    EXPECT_TRUE(samePixels(1, 5));
    EXPECT_TRUE(samePixels(0, 2));
}

TEST_F(StandInEngineDirect, RefusedPushesRecordNoJobAndFlushesDropWhatWasPushed)
{
    module.controls().refuseInputs(true);
    float value = 1.0f;
    EXPECT_EQ(entry<kHandlePushSetInput>()(handle, 0, 0, 0, &value, const_cast<char*>("in")), 1u);
    module.controls().refuseInputs(false);
    module.controls().refuseOutputs(true);
    const std::uint32_t outputs[] = {0};
    EXPECT_EQ(entry<kHandlePushOutputs>()(handle, 0, outputs, 1, const_cast<char*>("out")), 1u);
    module.controls().refuseOutputs(false);
    EXPECT_EQ(entry<kHandleStart>()(handle, 0), 0u);
    EXPECT_TRUE(reports.order.empty());

    // A stop made while no start runs is forgotten by the next start.
    ASSERT_EQ(entry<kHandlePushOutputs>()(handle, 0, outputs, 1, const_cast<char*>("out")), 0u);
    entry<kHandleStop>()(handle, 1);
    EXPECT_EQ(entry<kHandleStart>()(handle, 0), 0u);
    EXPECT_THAT(reports.order, ElementsAre("output #0 out", "job out"));

    // A flush drops what was pushed and not started.
    ASSERT_EQ(entry<kHandlePushOutputs>()(handle, 0, outputs, 1, const_cast<char*>("out")), 0u);
    entry<kHandleFlush>()(handle);
    entry<kHandleStart>()(handle, 0);
    EXPECT_EQ(reports.order.size(), 2u);
}

TEST_F(StandInEngineDirect, PushedValuesStayOverStartsResetsAndAHandleReplacement)
{
    pushAndStart(0.9f, {kReader});
    // The reset the renderer sends before a start leaves the value alone.
    ASSERT_EQ(entry<kHandlePushSetInput>()(handle, kEnginePushResend, 0, 0, nullptr, nullptr), 0u);
    render(handle, {kReader});
    render(handle, {kReader});

    // A handle on the relinked binary takes the value over through the cache
    // map; one made without the transfer starts from the default.
    binary.relink();
    HardwareBudget budget{};
    EngineHandlePtr replacement = nullptr;
    EngineHandlePtr fresh = nullptr;
    ASSERT_EQ(entry<kHandleInit>()(&replacement, context, binary.relinked.data(), binary.relinkedSize, &budget), 0u);
    ASSERT_EQ(entry<kHandleInit>()(&fresh, context, binary.relinked.data(), binary.relinkedSize, &budget), 0u);
    EXPECT_EQ(entry<kHandleTransferCache>()(replacement, handle, binary.cacheMap), 0u);
    entry<kHandleRelease>()(handle);
    handle = replacement;
    render(replacement, {kReader});
    render(fresh, {kReader});
    entry<kHandleRelease>()(fresh);

    ASSERT_EQ(reports.textures.size(), 5u);
    EXPECT_TRUE(samePixels(0, 1));
    EXPECT_TRUE(samePixels(0, 2));
    EXPECT_TRUE(samePixels(0, 3));
    EXPECT_FALSE(samePixels(0, 4));
    EXPECT_THAT(module.logOf({"TransferCache"}), ElementsAre("TransferCache h2 h1 ok"));
}

TEST_F(StandInEngineDirect, CallsOutOfOrderAreRefusedAndChangeNothing)
{
    // Inside a start the handle takes no push, start or release.
    static decltype(this) test;
    test = this;
    Reports::duringStart = [](void* h) {
        float value = 0.0f;
        const std::uint32_t outputs[] = {1};
        EXPECT_EQ(test->entry<kHandlePushSetInput>()(h, 0, 0, 0, &value, nullptr), 1u);
        EXPECT_EQ(test->entry<kHandlePushOutputs>()(h, 0, outputs, 1, nullptr), 1u);
        EXPECT_EQ(test->entry<kHandleStart>()(h, 0), 1u);
        EXPECT_EQ(test->entry<kHandleRelease>()(h), 1u);
    };
    pushAndStart(0.25f, {kReader});
    Reports::duringStart = nullptr;
    EXPECT_THAT(reports.order, ElementsAre("job in", "output #1 out", "job out"));
    EXPECT_THAT(module.logOf({"Refused"}),
                ElementsAre("Refused PushSetInput h1: inside its start", "Refused PushOutputs h1: inside its start",
                            "Refused Start h1: inside its start", "Refused HandleRelease h1: inside its start"));

    // A released handle is refused by every entry, the stop included.
    HardwareBudget budget{};
    EngineHandlePtr released = nullptr;
    ASSERT_EQ(entry<kHandleInit>()(&released, context, binary.bytes.data(), binary.size, &budget), 0u);
    ASSERT_EQ(entry<kHandleRelease>()(released), 0u);
    float value = 1.0f;
    EXPECT_EQ(entry<kHandlePushSetInput>()(released, 0, 0, 0, &value, nullptr), 1u);
    EXPECT_EQ(entry<kHandleStart>()(released, 0), 1u);
    EXPECT_EQ(entry<kHandleStop>()(released, 1), 1u);
    EXPECT_EQ(entry<kHandleTransferCache>()(handle, released, binary.cacheMap), 1u);
    EXPECT_EQ(entry<kHandleRelease>()(released), 1u);
    EXPECT_EQ(entry<kHandleGetParentContext>()(released), nullptr);
    EXPECT_THAT(module.logOf({"Refused"}).size(), 10u);
    EXPECT_EQ(module.logOf({"Refused"}).back(), "Refused GetParentContext: no live handle");
    EXPECT_EQ(module.controls().liveHandles(), 1);

    // The live handle goes on as before: its value is the one pushed last.
    render(handle, {kReader});
    ASSERT_EQ(reports.textures.size(), 2u);
    EXPECT_TRUE(samePixels(0, 1));
}

TEST(StandInEngine, RefusesABinaryItCannotReadAndKeepsNoHandle)
{
    TestKit::StandInModule& module = TestKit::StandInModule::gpu();
    auto init = module.entry<HandleInitFn>("quintariaHandleInit");
    auto contextInit = module.entry<ContextInitFn>("quintariaContextInitImpl");
    auto contextRelease = module.entry<ContextReleaseFn>("quintariaContextRelease");
    ASSERT_NE(init, nullptr);
    EngineContextPtr context = nullptr;
    contextInit(&context, nullptr, kEngineApiVersion, 0);
    const std::uint8_t garbage[64] = {1, 2, 3};
    HardwareBudget budget{};
    EngineHandlePtr handle = nullptr;
    EXPECT_NE(init(&handle, context, garbage, sizeof garbage, &budget), 0u);
    EXPECT_EQ(handle, nullptr);
    contextRelease(context);
    EXPECT_THAT(module.log(), ElementsAre("ContextInit 0x0", "HandleInit refused", "ContextRelease"));
    // The context is gone: nothing is made in it any more.
    EXPECT_NE(contextRelease(context), 0u);
    EXPECT_NE(init(&handle, context, garbage, sizeof garbage, &budget), 0u);
    EXPECT_THAT(module.logOf({"Refused"}),
                ElementsAre("Refused ContextRelease: no live context", "Refused HandleInit: no live context"));
}

} // namespace
