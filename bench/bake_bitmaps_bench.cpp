// Baking a graph texture map's eight 2048 x 2048 outputs through the script
// function BakeOutputsOfSelectedGraph, as .PNG and as .EXR, against writing
// the same bitmaps directly with Bitmap::OpenOutput, Write and Close in the
// same run; the two take turns going first. Reported: the pixel throughput
// of each (MB of 8-bit RGBA pixels a second) and "ratio" = bake time / direct
// time; the goal is a ratio of 1.05 or below (the bake adds only its checks
// and file names). Sanitizer builds smoke-run it on 256 x 256 outputs.
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"
#include "tests/plugin/nodes/graph_fixture.h"

#include "framework/model/output_instance.h"

#include <bitmap.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// g++ names an AddressSanitizer build one way, clang another.
#if defined(__SANITIZE_ADDRESS__)
#define QNT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QNT_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(QNT_ADDRESS_SANITIZER)
constexpr std::uint16_t kSize = 256;
#else
constexpr std::uint16_t kSize = 2048;
#endif
constexpr int kOutputs = 8;

MSTR Wide(const std::filesystem::path& path)
{
    const std::string text = path.string();
    return MSTR(std::u16string(text.begin(), text.end()));
}

// A node with eight image outputs, each bitmap holding a different smooth
// pattern (what a material's maps look like to an image encoder).
class BakeScene {
public:
    BakeScene()
    {
        root_ = std::filesystem::temp_directory_path() / ("qnt_bake_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "baked");
        std::filesystem::create_directories(root_ / "direct");
        node_ = static_cast<Zel::Max::Nodes::GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        node_->SetName(MSTR(u"Bench"));
        Korvane::PackageGraphDesc& desc = graph_.desc();
        desc.outputs.clear();
        for (int i = 0; i < kOutputs; ++i) {
            Korvane::GraphOutputDesc& output = desc.outputs.emplace_back();
            output.uid = 100 + static_cast<std::uint32_t>(i);
            output.valueType = Korvane::kImage;
            output.label = ("Output" + std::to_string(i)).c_str();
            output.pixelFormat = 0x00;
        }
        instance_ = graph_.instance();
        instance_->setUserData(Animatable::GetHandleByAnim(node_));
        node_->GetGraphInstances().push_back(instance_);
        std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 4);
        Korvane::EngineTextureDescription texture {};
        texture.pixels = pixels.data();
        texture.width = kSize;
        texture.height = kSize;
        texture.pixelFormat = 0x00;
        texture.channelOrder = 0xE4;
        int i = 0;
        for (Korvane::OutputInstance* output : instance_->outputs()) {
            Zel::Max::Nodes::OutputNode* map = node_->CreateOutputNode(output);
            if (map == nullptr) {
                continue;
            }
            node_->GetOutputNodes().push_back(map);
            for (std::size_t p = 0; p < std::size_t(kSize) * kSize; ++p) {
                const std::size_t x = p % kSize;
                const std::size_t y = p / kSize;
                pixels[p * 4 + 0] = static_cast<std::uint8_t>(x * (i + 1) / 8 + y / 4);
                pixels[p * 4 + 1] = static_cast<std::uint8_t>((x ^ y) * (i + 3));
                pixels[p * 4 + 2] = static_cast<std::uint8_t>(y * (i + 2) / 8);
                pixels[p * 4 + 3] = 255;
            }
            map->CopyRenderResultToBitmap(texture, false);
            ++i;
        }
    }
    ~BakeScene()
    {
        node_->DeleteMe();
        std::filesystem::remove_all(root_);
    }

    bool Complete() const { return node_->GetOutputNodes().size() == kOutputs; }

    void Bake(const MSTR& extension) { node_->BakeOutputsOfSelectedGraph(Wide(root_ / "baked"), extension); }

    // The same bitmaps written by hand under the same kind of names.
    void WriteDirectly(const MSTR& extension)
    {
        for (Zel::Max::Nodes::OutputNode* map : node_->GetOutputNodes()) {
            Bitmap* bitmap = map->GetBitmap(0);
            BitmapInfo info = bitmap->Storage()->bi;
            const MSTR name = Wide(root_ / "direct") + MSTR(u"\\Bench_") + map->GetOutputLabel() + extension;
            info.SetName(name.data());
            if (bitmap->OpenOutput(&info) == BMMRES_SUCCESS) {
                bitmap->Write(&info, BMM_SINGLEFRAME);
            }
            bitmap->Close(&info, 0);
        }
    }

private:
    std::filesystem::path root_;
    NodeTest::GraphFixture graph_;
    std::shared_ptr<Korvane::GraphInstance> instance_;
    Zel::Max::Nodes::GraphNode* node_ = nullptr;
};

void BM_BakeAgainstDirectWrites(benchmark::State& state, const char16_t* extension)
{
    BakeScene scene;
    if (!scene.Complete()) {
        state.SkipWithError("the bitmap manager made no bitmap");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration bakeTime {};
    Clock::duration directTime {};
    bool bakeFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool bake = (turn == 0) == bakeFirst;
            const auto start = Clock::now();
            if (bake) {
                scene.Bake(MSTR(extension));
            } else {
                scene.WriteDirectly(MSTR(extension));
            }
            (bake ? bakeTime : directTime) += Clock::now() - start;
        }
        bakeFirst = !bakeFirst;
    }
    const double megabytes = double(state.iterations()) * kOutputs * double(kSize) * kSize * 4 / 1e6;
    const double bakeSeconds = std::chrono::duration<double>(bakeTime).count();
    const double directSeconds = std::chrono::duration<double>(directTime).count();
    state.counters["bake_MBps"] = megabytes / bakeSeconds;
    state.counters["direct_MBps"] = megabytes / directSeconds;
    state.counters["ratio"] = bakeSeconds / directSeconds;
    state.SetLabel("goal: ratio <= 1.05");
}

} // namespace

BENCHMARK_CAPTURE(BM_BakeAgainstDirectWrites, png, u".PNG")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_BakeAgainstDirectWrites, exr, u".EXR")->Unit(benchmark::kMillisecond)->Iterations(3);
