// Process-wide hooks of the framework: aligned allocation and release, the
// image-file decisions used by presets, and the engine's cache-item events.
//
// A host may derive from GlobalCallbacks and install its own object before it
// creates the first framework object; the defaults apply otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace Korvane {

class InputInstanceImage;
class InputImage;

class GlobalCallbacks {
public:
    constexpr GlobalCallbacks() = default;
    GlobalCallbacks(const GlobalCallbacks&) = delete;
    GlobalCallbacks& operator=(const GlobalCallbacks&) = delete;
    virtual ~GlobalCallbacks();

    // Bit 0: register the engine's cache-item callback on new engine contexts.
    virtual std::uint32_t enabledFeatures();
    // Engine cache-item events; key = (engine instance uid << 32) | item id.
    virtual void onEngineItemFlag1(std::uint64_t key, std::uint64_t first, std::uint64_t second);
    virtual void onEngineItemFlag2(std::uint64_t key, std::uint64_t first, std::uint64_t second);
    virtual void onEngineItemFlag4(std::uint64_t key);
    // Memory on a boundary of max(alignment, 16) bytes; null when exhausted.
    virtual void* allocate(std::uint64_t size, std::uint64_t alignment);
    // Releases memory from allocate; null is allowed.
    virtual void release(void* memory);
    // Preset application: load an image input from a file path.
    virtual void assignImageFromFile(InputInstanceImage& input, const std::string& filePath);
    // Preset capture: the file that describes an image (empty when unknown).
    virtual std::string imageFilePath(const InputImage* image);

    // Makes `callbacks` the installed hooks. The caller keeps ownership and
    // must install before the framework allocates anything.
    static void install(GlobalCallbacks* callbacks);
    static GlobalCallbacks* installed();
};

namespace Details {

// Both are constant-initialised, so allocations made while other static
// objects are constructed already go through the default hooks. The default
// hooks are never destroyed: static objects of other translation units that
// free framework memory when the library unloads (in whatever order their
// destructors run) still reach them.
extern GlobalCallbacks& defaultGlobalCallbacks;
extern constinit GlobalCallbacks* installedGlobalCallbacks;

void* allocateAligned(std::uint64_t size, std::uint64_t alignment);
void releaseAligned(void* memory);

} // namespace Details
} // namespace Korvane
