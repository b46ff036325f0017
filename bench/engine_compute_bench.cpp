// The stand-in CPU engine computing a pixel program: the shared fixture's
// program linked for platform 19 on a 2048 x 2048 colour node, computed by
// one engine start on one thread (the per-pixel call of the generated code,
// its block set-up and the node result's store included) and handed out as
// a 32-bit float RGBA image. The anchor, measured in the same run, is the
// same function compiled by g++ -O2 from C++ (this file's options) over the
// same pixels into an RGBA float image; "engine/cpp" is the ratio of the
// two (goal: at most 2). Both sides run on this thread and are timed by its
// CPU clock (user and system time, page faults included), so other work on
// a busy machine does not land on either side. As the C++ side's image is
// made before it is timed, the engine's first start, which makes the node's
// image and the texture that later starts reuse, runs before the timed
// ones; its time is the counter "first_start_ms".
#include "framework/render/engine_api.h"
#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/emit/code_gen_driver.h"
#include "linker/linker.h"
#include "tests/kit/engine_graph_writer.h"
#include "tests/kit/jit_link_fixture.h"
#include "tests/kit/stand_in_module.h"

#include "bench/cpp_pixel_anchor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::Details;
namespace Fixture = TestKit::JitLinkFixture;

constexpr std::uint32_t kSideExponent = 11; // 2048
constexpr std::uint32_t kSide = 1u << kSideExponent;
constexpr std::uint32_t kSse2Platform = 19;
constexpr std::uint32_t kFloatRgba = 64;

std::vector<std::uint8_t> linkedBinary()
{
    TestKit::EngineGraphWriter g(0x5A5A);
    g.floatInput(Fixture::kInputA, Fixture::kInputADefault);
    g.floatInput(Fixture::kInputB, Fixture::kInputBDefault);
    g.imageOutput(1, g.pixelProgramNode(Fixture::pixelProgram(), true, kSideExponent, kSideExponent), kFloatRgba);
    const TestKit::Bytes assembly = g.build();
    installAllCodeGenDrivers();
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, kSse2Platform);
    linkSessionCreate(&session, setup);
    LinkSourceDesc source;
    source.pointer = assembly.data();
    source.size = assembly.size();
    source.callerTag = 1;
    linkSessionAddSource(session, &source);
    const void* data = nullptr;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> binary;
    if (linkSessionBuild(session, &data, &size) == 0) {
        binary.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    }
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    installCodeGenDrivers(nullptr);
    return binary;
}

// The image handed out by the output-ready callback of the last start.
struct Delivery {
    static TestKit::StandInModule* module;
    static EngineContextPtr context;
    static float checksum;

    static void outputReady(void* handle, std::uint32_t index, void*)
    {
        EngineTextureRecord record{};
        module->entry<HandleGetOutputsFn>("quintariaHandleGetOutputs")(handle, kEngineOutputImage, index, 1, &record);
        if (record.texture.pixels != nullptr) {
            checksum += static_cast<const float*>(record.texture.pixels)[4 * (kSide * kSide / 2) + 2];
        }
        module->entry<ContextTextureReleaseFn>("quintariaContextTextureRelease")(context, &record);
    }
};
TestKit::StandInModule* Delivery::module = nullptr;
EngineContextPtr Delivery::context = nullptr;
float Delivery::checksum = 0;

using BenchAnchor::cppPixelFunction;

// Seconds of CPU time this thread has used.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_EnginePixelProgram2048(benchmark::State& state)
{
    const std::vector<std::uint8_t> binary = linkedBinary();
    TestKit::StandInModule& module = TestKit::StandInModule::cpu();
    Delivery::module = &module;
    auto entry = [&](std::uint32_t index) { return module.entry<void*>(engineEntryNames[index]); };
    EnginePlatformDescription description{};
    reinterpret_cast<ContextInitFn>(entry(kContextInit))(&Delivery::context, &description, kEngineApiVersion, 0x2A);
    reinterpret_cast<ContextSetCallbackFn>(entry(kContextSetCallback))(
        Delivery::context, kCallbackOutputReady, reinterpret_cast<EngineCallbackFn>(&Delivery::outputReady));
    HardwareBudget budget{};
    EngineHandlePtr handle = nullptr;
    reinterpret_cast<HandleInitFn>(entry(kHandleInit))(&handle, Delivery::context, binary.data(), binary.size(),
                                                       &budget);
    if (binary.empty() || handle == nullptr) {
        state.SkipWithError("the pixel program could not be linked or loaded");
        return;
    }
    auto pushOutputs = reinterpret_cast<HandlePushOutputsFn>(entry(kHandlePushOutputs));
    auto start = reinterpret_cast<HandleStartFn>(entry(kHandleStart));
    const std::uint32_t output = 0;
    const float inputs[2] = {Fixture::kInputADefault, Fixture::kInputBDefault};
    std::vector<float> image(4ull * kSide * kSide);
    double engineSeconds = 0;
    double cppSeconds = 0;
    const double firstBegin = threadSeconds();
    pushOutputs(handle, 0, &output, 1, nullptr);
    start(handle, 0);
    const double firstStartSeconds = threadSeconds() - firstBegin;
    for (auto _ : state) {
        double begin = threadSeconds();
        pushOutputs(handle, 0, &output, 1, nullptr);
        start(handle, 0);
        engineSeconds += threadSeconds() - begin;

        begin = threadSeconds();
        float coordinate[2];
        for (std::uint32_t y = 0; y < kSide; ++y) {
            coordinate[1] = (static_cast<float>(y) + 0.5f) / static_cast<float>(kSide);
            for (std::uint32_t x = 0; x < kSide; ++x) {
                coordinate[0] = (static_cast<float>(x) + 0.5f) / static_cast<float>(kSide);
                cppPixelFunction(coordinate, inputs, &image[4 * (std::uint64_t{y} * kSide + x)]);
            }
        }
        cppSeconds += threadSeconds() - begin;
        benchmark::DoNotOptimize(image.data());
    }
    reinterpret_cast<HandleReleaseFn>(entry(kHandleRelease))(handle);
    reinterpret_cast<ContextReleaseFn>(entry(kContextRelease))(Delivery::context);
    benchmark::DoNotOptimize(Delivery::checksum);
    const double pixels = static_cast<double>(state.iterations()) * kSide * kSide;
    state.counters["engine_ns_per_pixel"] = engineSeconds * 1e9 / pixels;
    state.counters["cpp_ns_per_pixel"] = cppSeconds * 1e9 / pixels;
    state.counters["engine/cpp"] = cppSeconds > 0 ? engineSeconds / cppSeconds : 0;
    state.counters["goal_ratio"] = 2;
    state.counters["first_start_ms"] = firstStartSeconds * 1e3;
}
BENCHMARK(BM_EnginePixelProgram2048)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
