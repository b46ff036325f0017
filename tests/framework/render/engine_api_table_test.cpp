// Loading an engine's entry points through the win32 layer, the hardware
// budget record and the engine platform table.
#include "framework/render/engine_api_table.h"
#include "framework/render/engine_platform_table.h"
#include "framework/render/hardware_budget.h"
#include "tests/kit/stand_in_module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Korvane::Details {
namespace {

using TestKit::StandInModule;

TEST(EngineApiTable, LoadsEveryEntryAndCopiesTheVersionRecord)
{
    StandInModule& engine = StandInModule::cpu();
    ASSERT_NE(engine.handle(), nullptr);
    EngineApiTable table;
    EXPECT_FALSE(table.loaded());
    ASSERT_TRUE(table.load(engine.handle()));
    // Entry i must be the address the module exports under engineEntryNames[i], so the names and
    // entry indices such as kHandleStart have to keep the same order.
    for (std::uint32_t i = 0; i < kEngineEntryCount; ++i) {
        EXPECT_EQ(table.entry(i), GetProcAddress(engine.handle(), engineEntryNames[i])) << engineEntryNames[i];
    }
    EXPECT_EQ(table.version().platformId, 19u);
    EXPECT_EQ(table.version().apiLevel, 0x1000Cu);
    EXPECT_EQ(table.version().buildHash, 0x5EED1234u);
    EXPECT_EQ(table.version().contextParameter, 0x2Au);
    // Loading asks the module for its version once and makes no other logged call.
    EXPECT_EQ(engine.log(), std::vector<std::string>{"GetCurrentVersion 0x1000C"});

    // The GPU engine is another module with its own entries and platform.
    EngineApiTable gpu;
    ASSERT_TRUE(gpu.load(StandInModule::gpu().handle()));
    EXPECT_EQ(gpu.version().platformId, 11u);
    EXPECT_NE(gpu.entry(kHandleStart), table.entry(kHandleStart));
}

TEST(EngineApiTable, RefusedModulesLeaveTheTableAsItWasAndANullModuleClearsIt)
{
    EngineApiTable table;
    ASSERT_TRUE(table.load(StandInModule::cpu().handle()));
    // Kept to show that a refused load changes nothing: entry and version still come from the CPU
    // module, so load may commit its results only after its checks pass.
    const FARPROC start = table.entry(kHandleStart);

    struct Case {
        const char* what;
        StandInModule& module;
    } cases[] = {
        {"a module without quintariaHandleGetUserData", StandInModule::missingEntry()},
        {"a module reporting API level 0x10008", StandInModule::lowApiLevel()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.module.handle(), nullptr);
        EXPECT_FALSE(table.load(c.module.handle()));
        EXPECT_EQ(table.entry(kHandleStart), start);
        EXPECT_EQ(table.version().platformId, 19u);
        EXPECT_EQ(table.version().apiLevel, 0x1000Cu);
    }
    // Resolution stops at the missing name: the version was never asked.
    EXPECT_TRUE(cases[0].module.log().empty());
    // Here the names resolved, so the version was asked for, and the answer 0x10008 led to the
    // refusal.
    EXPECT_EQ(cases[1].module.log(), std::vector<std::string>{"GetCurrentVersion 0x1000C"});

    // A null module is not treated like the refusals above: it empties the entries but leaves the
    // version record, which clear then resets.
    EXPECT_FALSE(table.load(nullptr));
    for (std::uint32_t i = 0; i < kEngineEntryCount; ++i) {
        EXPECT_EQ(table.entry(i), nullptr);
    }
    EXPECT_EQ(table.version().platformId, 19u); // the record keeps its bytes
    table.clear();
    EXPECT_EQ(table.version().platformId, 0u);
}

TEST(HardwareBudget, CoresAndMemoryAsTheEngineReadsThem)
{
    // Cores are held between 1 and 32, so 0 becomes 1 and 40 becomes 32. The memory fields fit the
    // byte count with bit 0x4000 set: 1 << 20 is 0x100000 and gives 0x104000, while 0x4000 stays
    // as it is.
    struct Case {
        std::uint64_t cores;
        std::uint64_t memory;
        std::uint32_t enabledCores;
        std::uint64_t memoryField;
    } cases[] = {
        {0, 0, 1, 0x4000},
        {1, 1ull << 20, 1, 0x104000},
        {5, 512ull << 20, 5, 0x20004000},
        {32, 0x4000, 32, 0x4000},
        {40, 8ull << 30, 32, 0x200004000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cores " + std::to_string(c.cores));
        const HardwareBudget budget = makeHardwareBudget({c.memory, c.cores, 15});
        std::uint8_t bytes[sizeof budget];
        std::memcpy(bytes, &budget, sizeof budget);
        for (std::uint32_t i = 0; i < sizeof bytes; ++i) {
            std::uint8_t expected = 0;
            // One byte per core, 32 in all, where 0 means enabled: with 5 cores, bytes 4 to 8 are
            // 0 and bytes 9 to 35 are 1.
            if (i >= 4 && i < 36) {
                expected = (i - 4) < c.enabledCores ? 0 : 1;
            }
            // The memory value appears twice, at bytes 72 and 80, as 64-bit numbers with the
            // lowest byte first.
            if (i >= 72 && i < 88) {
                expected = static_cast<std::uint8_t>(c.memoryField >> (8 * (i % 8)));
            }
            ASSERT_EQ(bytes[i], expected) << "byte " << i;
        }
    }
}

TEST(EnginePlatformTable, RowsInOrder)
{
    const EnginePlatformRow* rows = getEnginePlatformTable();
    ASSERT_EQ(rows, enginePlatformTable);
    // Rows are not sorted by id, so an id cannot serve as an index: id 19, which the CPU module
    // reports, sits in row 5.
    EXPECT_EQ(rows[0].id, 15u);
    EXPECT_STREQ(rows[0].name, "ogl3_arm64");
    EXPECT_EQ(rows[5].id, 19u);
    EXPECT_STREQ(rows[5].description, "SSE2 (minimum) CPU engine");
    EXPECT_EQ(rows[15].id, 4u);
    EXPECT_STREQ(rows[15].name, "int_mtl_x64");
    for (std::uint32_t i = 0; i < kEnginePlatformCount; ++i) {
        EXPECT_EQ(rows[i].sixteen, 16u);
    }
}

} // namespace
} // namespace Korvane::Details
