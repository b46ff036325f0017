// The text forms of the core script interface's version functions.
#include "plugin/core/plugin_interface.h"

#include <gtest/gtest.h>

namespace {

using namespace Zel::Max::Commands;

TEST(PluginInterfaceTexts, VersionsInDecimalAndHashesInUpperCaseHexadecimal)
{
    EXPECT_EQ(VersionText(9, 6, 1), "9.6.1");
    EXPECT_EQ(VersionText(0, 0, 0), "0.0.0");
    EXPECT_EQ(VersionText(4294967295u, 10, 100), "4294967295.10.100");
    EXPECT_EQ(HashText(0x1F), "0x1F");
    EXPECT_EQ(HashText(0), "0x0");
    EXPECT_EQ(HashText(0xA9A9D007u), "0xA9A9D007");
}

} // namespace
