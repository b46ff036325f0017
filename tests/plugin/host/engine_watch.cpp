#include "engine_watch.h"

#include "staged_plugin.h"

#include <host_controls.h>

#include <dlfcn.h>

#include <chrono>

namespace PluginTest {

namespace {

constexpr auto kWait = std::chrono::seconds(60);

bool StartsWith(const std::string& line, const std::string& prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

} // namespace

EngineWatch::EngineWatch()
{
    // The plug-in loaded the engine from "../bin/" beside it: the same file
    // opened again gives the same module, without loading it a second time.
    const std::string path = (StageRoot() / "bin" / "quintaria_sse2_blend.dll").string();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) {
        auto* entry = reinterpret_cast<const StandInEngine::Controls* (*)()>(dlsym(module, "standInEngineControls"));
        controls_ = entry != nullptr ? entry() : nullptr;
        dlclose(module); // the plug-in's reference keeps it loaded
    }
    Mark();
}

void EngineWatch::Mark() { mark_ = controls_ != nullptr ? controls_->logSize() : 0; }

std::vector<std::string> EngineWatch::Lines() const
{
    std::vector<std::string> lines;
    if (controls_ == nullptr) {
        return lines;
    }
    const std::uint64_t size = controls_->logSize();
    for (std::uint64_t i = mark_; i < size; ++i) {
        lines.emplace_back(controls_->logLine(i));
    }
    return lines;
}

std::vector<std::string> EngineWatch::LinesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> lines;
    for (std::string& line : Lines()) {
        if (StartsWith(line, prefix)) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

bool EngineWatch::AwaitRender() const
{
    // The render asked for pushes an input; a run still going from an
    // earlier request pushes nothing new, so its lines do not count. An
    // output's task is posted while the engine reports the output, before
    // the job's end is logged: once that end is in the log after the push
    // and no task is queued, the image has been taken.
    auto rendered = [this] {
        bool pushed = false;
        bool reported = false;
        bool finished = false;
        for (const std::string& line : Lines()) {
            if (StartsWith(line, "PushSetInput ") && line.find(" 0x0 ") != std::string::npos) {
                pushed = true;
            } else if (!pushed) {
                continue;
            } else if (StartsWith(line, "Start ")) {
                reported = finished = false;
            } else if (StartsWith(line, "OutputReady ")) {
                reported = true;
            } else if (reported && StartsWith(line, "JobFinished ")) {
                finished = true;
            }
        }
        return finished && HostControl::PendingMainThreadTaskCount() == 0;
    };
    return HostControl::PumpMainThreadTasks(rendered, std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
}

void EngineWatch::RunTasks()
{
    HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                     std::chrono::duration_cast<std::chrono::milliseconds>(kWait));
}

namespace {

template <class Pixel>
std::vector<Pixel> ReadPixels(Bitmap* bitmap)
{
    std::vector<Pixel> pixels;
    if (bitmap == nullptr) {
        return pixels;
    }
    const int width = bitmap->Width();
    const int height = bitmap->Height();
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        bitmap->GetPixels(0, y, width, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    return pixels;
}

} // namespace

std::vector<BMM_Color_64> Pixels(Bitmap* bitmap) { return ReadPixels<BMM_Color_64>(bitmap); }

std::vector<BMM_Color_fl> FloatPixels(Bitmap* bitmap) { return ReadPixels<BMM_Color_fl>(bitmap); }

} // namespace PluginTest
