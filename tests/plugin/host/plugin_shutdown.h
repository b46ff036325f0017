// Shuts the suite's process-wide plug-in down after the last test. Renders
// and package loads leave the plug-in's render service running; shutting the
// plug-in down ends it, so its render thread has released the engine before
// the process's static objects (the engine library's among them) go.
#pragma once

#include "staged_plugin.h"

#include <gtest/gtest.h>

namespace PluginTest {

class ShutDownPlugin : public ::testing::Environment {
public:
    // `started` is the suite's way to the plug-in it started.
    explicit ShutDownPlugin(ProcessPlugin& (*started)()) : started_(started) { }
    void TearDown() override { started_().plugin.Shutdown(); }

private:
    ProcessPlugin& (*started_)();
};

} // namespace PluginTest
