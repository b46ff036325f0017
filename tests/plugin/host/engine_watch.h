// What a host-driver suite sees of the stand-in engine the plug-in loaded:
// its call log, read from a mark on, and a wait until the render the plug-in
// asked for has come back to the main thread. And the pixels of the bitmap a
// texture map shows.
#pragma once

#include "platform/engine/stand_in_controls.h"

#include <bitmap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PluginTest {

class EngineWatch {
public:
    // The CPU engine staged beside the plug-in, as the plug-in loaded it
    // (null controls when it is not loaded).
    EngineWatch();

    bool Loaded() const { return controls_ != nullptr; }
    // From here on the log is read.
    void Mark();
    // The log lines since the mark.
    std::vector<std::string> Lines() const;
    // The lines since the mark that start with the prefix.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
    // Runs the main-thread tasks until, since the mark, an input was pushed
    // and the engine start after it has reported an output and finished its
    // jobs, and every task it posted has run (bounded); false when that did
    // not happen.
    bool AwaitRender() const;
    // Runs the main-thread tasks until none is queued (bounded).
    static void RunTasks();

private:
    const StandInEngine::Controls* controls_ = nullptr;
    std::uint64_t mark_ = 0;
};

// The pixels of the bitmap, row by row, as 16-bit channels; empty without
// a bitmap.
std::vector<BMM_Color_64> Pixels(Bitmap* bitmap);
// The same as floats.
std::vector<BMM_Color_fl> FloatPixels(Bitmap* bitmap);

} // namespace PluginTest
