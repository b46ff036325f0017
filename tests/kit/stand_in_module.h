// The stand-in engine libraries as tests load them: through the win32
// layer's LoadLibraryW, like the plug-in loads the real engine. Each module
// is loaded once per process and stays loaded; `open` resets its state, so
// every test starts with an empty log, an open gate and no switches set.
#pragma once

#include "platform/engine/stand_in_controls.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestKit {

class StandInModule {
public:
    // The staged CPU ("quintaria_sse2_blend.dll") and GPU engines, and the
    // two broken variants.
    static StandInModule& cpu() { return open(QNT_STAGE_BIN_DIR "/quintaria_sse2_blend.dll"); }
    static StandInModule& gpu() { return open(QNT_STAGE_BIN_DIR "/quintaria_d3d11_blend.dll"); }
    static StandInModule& missingEntry() { return open(QNT_TEST_ENGINE_DIR "/quintaria_missing_entry.dll"); }
    static StandInModule& lowApiLevel() { return open(QNT_TEST_ENGINE_DIR "/quintaria_low_api.dll"); }

    HMODULE handle() const { return module_; }
    const StandInEngine::Controls& controls() const { return *controls_; }

    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        for (std::uint64_t i = 0; i < controls_->logSize(); ++i) {
            lines.emplace_back(controls_->logLine(i));
        }
        return lines;
    }

    // The log lines that start with one of the prefixes, in order.
    std::vector<std::string> logOf(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : log()) {
            for (const std::string& prefix : prefixes) {
                if (line.compare(0, prefix.size(), prefix) == 0) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }

    template <class F> F entry(const char* name) const { return reinterpret_cast<F>(GetProcAddress(module_, name)); }

private:
    explicit StandInModule(const char* path)
    {
        const std::string narrow(path);
        const std::u16string wide(narrow.begin(), narrow.end()); // the build paths are ASCII
        module_ = LoadLibraryW(wide.c_str());
        auto get = reinterpret_cast<const StandInEngine::Controls* (*)()>(
            module_ != nullptr ? GetProcAddress(module_, "standInEngineControls") : nullptr);
        controls_ = get != nullptr ? get() : nullptr;
    }

    static StandInModule& open(const char* path);

    std::string path_;
    HMODULE module_ = nullptr;
    const StandInEngine::Controls* controls_ = nullptr;
};

inline StandInModule& StandInModule::open(const char* path)
{
    static std::vector<std::unique_ptr<StandInModule>> modules;
    StandInModule* module = nullptr;
    for (const auto& loaded : modules) {
        if (loaded->path_ == path) {
            module = loaded.get();
        }
    }
    if (module == nullptr) {
        modules.emplace_back(new StandInModule(path));
        module = modules.back().get();
        module->path_ = path;
    }
    if (module->controls_ != nullptr) {
        module->controls_->reset();
    }
    return *module;
}

} // namespace TestKit
