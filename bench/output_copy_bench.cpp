// The copy of a 2048 x 2048 render result into an output texture map's
// bitmap, per storage type, through the storage's memory. Each benchmark
// also times memcpy of the result's bytes in the same run and reports
// "fraction_of_memcpy" (memcpy time / copy time; the goal is at least 0.5).
#include "plugin/nodes/render_result_copy.h"

#include <bitmap.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t kSize = 2048;

void BM_CopyResultToBitmap(benchmark::State& state)
{
    const auto format = static_cast<std::uint8_t>(state.range(0));
    const std::size_t bytes = Korvane::levelZeroSize(format, kSize, kSize, 0);
    std::vector<std::uint8_t> source(bytes, 0x5A);
    std::vector<std::uint8_t> anchor(bytes);
    Korvane::EngineTextureDescription texture {};
    texture.pixels = source.data();
    texture.width = kSize;
    texture.height = kSize;
    texture.pixelFormat = format;
    texture.channelOrder = 0xE4;
    BitmapInfo info;
    info.SetType(Zel::Max::Nodes::EngineFormatToBitmapType(format));
    info.SetWidth(kSize);
    info.SetHeight(kSize);
    Bitmap* bitmap = TheManager->Create(&info);
    if (bitmap == nullptr) {
        state.SkipWithError("no bitmap");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration copyTime {};
    Clock::duration memcpyTime {};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(Zel::Max::Nodes::CopyTextureToBitmap(*bitmap, texture, (format & 0x10) != 0));
        const auto middle = Clock::now();
        std::memcpy(anchor.data(), source.data(), bytes);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        copyTime += middle - start;
        memcpyTime += end - middle;
    }
    state.counters["fraction_of_memcpy"] =
        std::chrono::duration<double>(memcpyTime).count() / std::chrono::duration<double>(copyTime).count();
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
    bitmap->DeleteThis();
}

} // namespace

// 8-bit colour, 8-bit grey, 16-bit colour, 16-bit grey, float colour, float grey.
BENCHMARK(BM_CopyResultToBitmap)->Arg(0x00)->Arg(0x0C)->Arg(0x10)->Arg(0x1C)->Arg(0x40)->Arg(0x4C)->Unit(benchmark::kMillisecond);
