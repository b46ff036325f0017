/*
 * These tests replace the processor with a scripted one and check what the platform code derives
 * from it: the feature mask, the JIT flag and target caps for a platform and option, and the
 * values a LinkEnvironment keeps. FakeProcessor holds its answers and call counters in static
 * variables, and install() has to run before the code under test asks for features. The fixture
 * puts the real source back after each test, because the installed source is shared by the whole
 * process.
 */
#include "linker/workspace/engine_platform.h"

#include "linker/linker.h"
#include "linker/workspace/link_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace EnginePlatform;

// Bits of the ECX word of CPUID leaf 1. OSXSAVE tells that the operating system has enabled
// XGETBV.
constexpr std::uint32_t kEcxSse41 = 1u << 19;
constexpr std::uint32_t kEcxOsxsave = 1u << 27;
constexpr std::uint32_t kEcxAvx = 1u << 28;

// A processor the tests describe; counts how often it is asked.
struct FakeProcessor {
    // Static because the source below holds plain function pointers, which cannot carry an object
    // with them.
    static inline std::uint32_t ecx = 0;
    static inline std::uint32_t edx = 0;
    static inline std::uint64_t xcr0 = 0;
    static inline int cpuidCalls = 0;
    static inline int xgetbvCalls = 0;

    static void cpuid(std::uint32_t& outEcx, std::uint32_t& outEdx)
    {
        ++cpuidCalls;
        outEcx = ecx;
        outEdx = edx;
    }
    static std::uint64_t xgetbv()
    {
        ++xgetbvCalls;
        return xcr0;
    }
    static constexpr ProcessorFeatureSource source{&cpuid, &xgetbv};

    // The same source address is passed every time, yet callers count on each call dropping the
    // cached mask; otherwise the second case of a loop would see the first one's features.
    static void install(std::uint32_t newEcx, std::uint32_t newEdx = 0, std::uint64_t newXcr0 = 0)
    {
        ecx = newEcx;
        edx = newEdx;
        xcr0 = newXcr0;
        cpuidCalls = 0;
        xgetbvCalls = 0;
        setProcessorFeatureSource(&source);
    }
};

class EnginePlatformTest : public ::testing::Test {
protected:
    void TearDown() override { setProcessorFeatureSource(nullptr); }
};

// The flag sse41 is what the fake processor reports; jit, caps and queriesProcessor are the
// expected results.
struct WordsCase {
    std::uint32_t platform;
    std::uint32_t option;
    bool sse41;
    std::uint32_t jit;
    std::uint32_t caps;
    bool queriesProcessor;
};

TEST_F(EnginePlatformTest, TargetWordsFollowPlatformOptionAndProcessor)
{
    // On kSse2, 0x10000 asks the processor and gives 3, plus 0x100 when it has SSE4.1. Values such
    // as 0 or 0x103 are taken as the caps with no query. 0x1000 alone turns the JIT off, while
    // 0x1001 leaves it on. The kNeon rows have fixed caps of 1 unless the JIT is off, and
    // kNeonNoJit gives zeros for either option.
    const WordsCase cases[] = {
        {kNeonNoJit, 0x10000, true, 0, 0, false},
        {kNeonNoJit, 0x1001, true, 0, 0, false},
        {kSse2, 0x1000, true, 0, 0, false},
        {kSse2, 0x1001, true, 1, 0x1001, false},
        {kSse2, 0, true, 1, 0, false},
        {kSse2, 0x103, false, 1, 0x103, false},
        {kSse2, 0x10000, true, 1, 0x103, true},
        {kSse2, 0x10000, false, 1, 3, true},
        {kNeon, 0x10000, true, 1, 1, false},
        {kNeon, 0, true, 1, 1, false},
        {kD3d11Arm64, 0x1001, true, 1, 1, false},
        {kNeon, 0x1000, true, 0, 0, false},
        {0, 0x10000, true, 1, 0x103, true},
        {0, 0x10000, false, 1, 3, true},
        {kStdc, 0x4, false, 1, 3, true}, // bit 2 is outside the forcible bits
    };
    for (const WordsCase& c : cases) {
        // EDX stays 0, so the fake never reports SSE2, and the automatic rows still expect the
        // base caps of 3.
        FakeProcessor::install(c.sse41 ? kEcxSse41 : 0);
        TargetWords words = targetWords(c.platform, c.option);
        SCOPED_TRACE(::testing::Message() << "platform " << c.platform << " option " << std::hex << c.option);
        EXPECT_EQ(words.jitEnabled, c.jit);
        EXPECT_EQ(words.targetCaps, c.caps);
        EXPECT_EQ(FakeProcessor::cpuidCalls, c.queriesProcessor ? 1 : 0);
    }
}

TEST_F(EnginePlatformTest, FeatureMaskBitsComeFromCpuidWords)
{
    FakeProcessor::install(0, 0, 6);
    // The computed bit is set even when no feature is found, so a finished mask is never 0.
    EXPECT_EQ(featureMaskFromWords(0, 0, &FakeProcessor::xgetbv), kFeatureComputed);
    EXPECT_EQ(featureMaskFromWords(0, (1u << 23) | (1u << 25) | (1u << 26), &FakeProcessor::xgetbv),
              kFeatureComputed | kFeatureMmx | kFeatureSse | kFeatureSse2);
    // F16C is reported from its own bit, here without OSXSAVE, so unlike AVX it does not depend on
    // XGETBV.
    EXPECT_EQ(featureMaskFromWords(1u | (1u << 9) | kEcxSse41 | (1u << 29), 0, &FakeProcessor::xgetbv),
              kFeatureComputed | kFeatureSse3 | kFeatureSsse3 | kFeatureSse41 | kFeatureF16c);
    EXPECT_EQ(FakeProcessor::xgetbvCalls, 0);
}

TEST_F(EnginePlatformTest, AvxNeedsTheOperatingSystemToSaveItsState)
{
    struct AvxCase {
        std::uint32_t ecx;
        std::uint64_t xcr0;
        bool avx;
    } cases[] = {
        {kEcxAvx | kEcxOsxsave, 6, true},
        {kEcxAvx | kEcxOsxsave, 2, true},
        {kEcxAvx | kEcxOsxsave, 0, false}, // processor has it, OS has not enabled it
        {kEcxAvx | kEcxOsxsave, 1, false},
        {kEcxAvx, 6, false},                // no OSXSAVE: XGETBV is not even asked
    };
    for (const AvxCase& c : cases) {
        FakeProcessor::install(c.ecx, 0, c.xcr0);
        EXPECT_EQ((cpuFeatureMask() & kFeatureAvx) != 0, c.avx) << std::hex << c.ecx << " " << c.xcr0;
        EXPECT_EQ(osSupportsAvx(c.ecx), (c.ecx & kEcxOsxsave) && (c.xcr0 & 6));
        EXPECT_EQ(osSupportsAvx(), (c.ecx & kEcxOsxsave) && (c.xcr0 & 6));
    }
    // AVX without OSXSAVE. XGETBV is an invalid instruction in that state, so neither function may
    // call it, even though the fake would answer 6. Installing again also clears the calls counted
    // in the loop.
    FakeProcessor::install(kEcxAvx, 0, 6);
    cpuFeatureMask();
    osSupportsAvx();
    EXPECT_EQ(FakeProcessor::xgetbvCalls, 0);
}

TEST_F(EnginePlatformTest, MaskIsComputedOncePerSource)
{
    FakeProcessor::install(kEcxSse41);
    const std::uint32_t first = cpuFeatureMask();
    EXPECT_NE(first & kFeatureSse41, 0u);
    // Written directly, since install() would drop the cached mask this test is about.
    FakeProcessor::ecx = 0; // a changed answer is not seen: the mask is cached
    EXPECT_EQ(cpuFeatureMask(), first);
    EXPECT_EQ(FakeProcessor::cpuidCalls, 1);
    setProcessorFeatureSource(nullptr);
    EXPECT_NE(cpuFeatureMask() & kFeatureComputed, 0u); // the machine's own mask is never 0
}

TEST_F(EnginePlatformTest, PlatformPredicates)
{
    struct PredicateCase {
        std::uint32_t platform;
        bool gpu, openGl, arm64, jit;
    } cases[] = {
        {0, true, false, false, true},
        {kIntVkArm64, true, false, true, true},
        {kMtlX64, true, false, false, true},
        {kD3d11X64, true, false, false, true},
        {kOgl3X64, true, true, false, true},
        {kOgl3Arm64, true, true, true, true},
        {kStdc, false, false, false, true},
        {kSse2, false, false, false, true},
        {kNeon, false, false, true, true},
        {kVkArm64, true, false, true, true},
        {kNeonNoJit, false, false, false, false},
        {kIntVkX64, true, false, false, true},
        {99, true, false, false, true},
    };
    // The option below is the automatic one, so without a fake the environments could query the
    // machine running the test.
    FakeProcessor::install(0);
    std::uint64_t options[LINKER_OPTION_COUNT] = {0, 255, 0, 255, 0x10000};
    for (const PredicateCase& c : cases) {
        LinkEnvironment environment(c.platform, options, nullptr);
        SCOPED_TRACE(c.platform);
        EXPECT_EQ(environment.isGpuPlatform(), c.gpu);
        EXPECT_EQ(environment.isOpenGlPlatform(), c.openGl);
        EXPECT_EQ(environment.isArm64Platform(), c.arm64);
        EXPECT_EQ(LinkEnvironment::jitAllowed(c.platform), c.jit);
    }
}

TEST_F(EnginePlatformTest, EnvironmentReadsOptionFourAtCreation)
{
    FakeProcessor::install(kEcxSse41);
    std::uint64_t options[LINKER_OPTION_COUNT] = {0, 255, 0, 255, 0x10000};
    LinkEnvironment automatic(kSse2, options, nullptr);
    EXPECT_EQ(automatic.jitEnabled(), 1u);
    EXPECT_EQ(automatic.targetCaps(), 0x103u);
    // Cut to 32 bits this is 0x1000, which turns the JIT off.
    options[LINKER_OPT_CPU_CAPS] = 0xFFFFFFFF00001000ull; // only the low 32 bits count
    LinkEnvironment off(kSse2, options, nullptr);
    EXPECT_EQ(off.jitEnabled(), 0u);
    EXPECT_EQ(off.targetCaps(), 0u);
    // The first environment keeps its caps although the array it was built from has changed since,
    // so the words are worked out once, at creation.
    EXPECT_EQ(automatic.targetCaps(), 0x103u);
}

} // namespace
