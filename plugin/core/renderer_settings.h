// The plug-in's user settings: which engine runs (CPU or GPU), the engine's
// memory budget and core count, the default output size of newly loaded
// graphs and whether it is locked. Read once from the settings file at
// start-up, written once at shut-down.
#pragma once

#include <strclass.h>

#include <cstdint>
#include <memory>

namespace Zel::Max {

constexpr int kEngineCpu = 0;
constexpr int kEngineGpu = 1;

struct RendererSettings {
    // Both engines GPU, memory 1024, core count 32.
    RendererSettings() = default;
    // Both engines `engineInUse`, memory 1024, core count 32.
    explicit RendererSettings(int engineInUse) : engineToSave(engineInUse), engineInUse(engineInUse) {}

    int engineToSave = kEngineGpu; // written to the file at shut-down
    int engineInUse = kEngineGpu;  // chosen at start-up for this run of the host
    std::uint64_t memory = 1024;   // megabytes
    std::uint64_t coreCount = 32;
    int globalX = 512; // default output width, a power of two up to kLargestDefaultSize
    int globalY = 512;
    bool lockResolution = true;
    bool usePhysicalSize = false; // never read from or written to the file
};

// The largest default output size, the output panel's largest.
constexpr int kLargestDefaultSize = 8192;

// Whether value may be a default output width or height: a power of two
// from 1 to kLargestDefaultSize.
constexpr bool IsDefaultOutputSize(int value)
{
    return value > 0 && value <= kLargestDefaultSize && (value & (value - 1)) == 0;
}

// Owns at most one RendererSettings.
using RendererSettingsHolder = std::unique_ptr<RendererSettings>;

// The process-wide holder (itself on the heap); see the static objects.
extern std::unique_ptr<RendererSettingsHolder> theRendererSettings;

// The holder, created with the settings read from the file on first use.
RendererSettingsHolder& GetRendererSettings();
RendererSettings LoadRendererSettings();
// Writes the six keys when the holder holds settings.
void SaveRendererSettings(const RendererSettingsHolder& holder);
// Saves, then deletes the settings and the holder.
void ReleaseRendererSettings();

// The host's plug-in configuration folder followed by "\Quintaria2.ini".
MSTR RendererSettingsFile();

// The engine to save, or CPU when the host reports no GPU.
int GetEngineToSave(const RendererSettings& settings);
// The engine in use, or CPU when the host reports no GPU.
int GetEngineInUse(const RendererSettings& settings);
// The engine in use without asking for a GPU.
int EngineInUseRaw(const RendererSettings& settings);

// Runs the render-compatibility dialog script shipped beside the plug-in,
// unless the script says it has run already.
void ShowRenderCompatDialog();

} // namespace Zel::Max
