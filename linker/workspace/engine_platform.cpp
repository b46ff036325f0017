/*
 * Turns a platform id and the caps option into the words that decide whether machine code is
 * generated and for which processor. Traits come from a fixed table, while x86 features come from
 * an installable source of processor words. targetWords joins the two and asks for the feature
 * mask only when it has to choose the x86 caps itself. The source pointer and the cached mask are
 * process-wide atomics, so installing another source also has to drop the mask.
 */
#include "linker/workspace/engine_platform.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace EnginePlatform {
namespace {

// One row per platform the linker treats specially; see PlatformTraits.
constexpr PlatformTraits kPlatforms[] = {
    // id            gpu    openGl arm64  jit
    {kIntVkArm64,    true,  false, true,  true},
    {kMtlX64,        true,  false, false, true},
    {kMtlArm64,      true,  false, true,  true},
    {kIntMtlX64,     true,  false, false, true},
    {kIntMtlArm64,   true,  false, true,  true},
    {kD3d11Arm64,    true,  false, true,  true},
    {kD3d11X64,      true,  false, false, true},
    {kOgl3X64,       true,  true,  false, true},
    {kOgl3Arm64,     true,  true,  true,  true},
    {kStdc,          false, false, false, true},
    {kVkX64,         true,  false, false, true},
    {kSse2,          false, false, false, true},
    {kNeon,          false, false, true,  true},
    {kVkArm64,       true,  false, true,  true},
    {kNeonNoJit,     false, false, false, false},
    {kIntVkX64,      true,  false, false, true},
};

void machineCpuidLeaf1(std::uint32_t& ecx, std::uint32_t& edx)
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(1, 0, a, b, c, d);
    ecx = c;
    edx = d;
#else
    // Zero words leave a feature mask with nothing but kFeatureComputed set.
    ecx = 0;
    edx = 0;
#endif
}

std::uint64_t machineXgetbv0()
{
#if defined(__x86_64__) || defined(__i386__)
    std::uint32_t low = 0, high = 0;
    // ECX = 0 selects XCR0, and the result comes back split over EDX:EAX.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
#else
    return 0;
#endif
}

constexpr ProcessorFeatureSource kMachineSource = {machineCpuidLeaf1, machineXgetbv0};

// Process-wide: the installed source and the cached mask. Two threads that
// compute the mask at once store the same value.
std::atomic<const ProcessorFeatureSource*> gSource{&kMachineSource};
// 0 means not computed yet; a computed mask always carries kFeatureComputed.
std::atomic<std::uint32_t> gFeatureMask{0};

bool bit(std::uint32_t word, unsigned index) { return (word >> index) & 1u; }

} // namespace

PlatformTraits platformTraits(std::uint32_t platformId)
{
    for (const PlatformTraits& row : kPlatforms) {
        if (row.id == platformId) {
            return row;
        }
    }
    // The unlisted id is echoed back with jit on, so targetWords still allows machine code for it.
    return {platformId, true, false, false, true};
}

TargetWords targetWords(std::uint32_t platformId, std::uint32_t capsOption)
{
    PlatformTraits traits = platformTraits(platformId);
    // This test comes before the arm64 one, so a platform without jit gets zero words whatever the
    // option says.
    if (capsOption == kCapsNoMachineCode || !traits.jit) {
        return {0, 0};
    }
    if (traits.arm64) {
        return {1, kCaps64Bit};
    }
    // A bit outside kCapsForcibleBits means the client forces nothing, and the linker picks the
    // caps. For example, 0xFFFFFFFF gives 0x103 on a processor with SSE4.1 and 0x3 on one without.
    if ((capsOption & ~kCapsForcibleBits) != 0) {
        std::uint32_t caps = kCaps64Bit | kCapsWindowsAbi;
        if (cpuFeatureMask() & kFeatureSse41) {
            caps |= kCapsSse41;
        }
        return {1, caps};
    }
    // Forced caps are taken as they stand, with no look at the processor: 0x101 yields 64-bit code
    // with SSE4.1.
    return {1, capsOption};
}

void setProcessorFeatureSource(const ProcessorFeatureSource* source)
{
    // Only the pointer is kept, so the source must outlive its installation. It is stored before
    // the mask is cleared; in the reverse order a call in between could cache a mask from the old
    // source.
    gSource.store(source != nullptr ? source : &kMachineSource);
    gFeatureMask.store(0);
}

std::uint32_t featureMaskFromWords(std::uint32_t ecx, std::uint32_t edx, std::uint64_t (*xgetbv0)())
{
    // Example: edx 0x06800000 has bits 23, 25 and 26 set, so with ecx 0 the mask is 0x200 + 0x1 +
    // 0x4 + 0x8 = 0x20D.
    std::uint32_t mask = kFeatureComputed;
    mask |= bit(edx, 23) ? kFeatureMmx : 0;
    mask |= bit(edx, 25) ? kFeatureSse : 0;
    mask |= bit(edx, 26) ? kFeatureSse2 : 0;
    mask |= bit(ecx, 0) ? kFeatureSse3 : 0;
    mask |= bit(ecx, 9) ? kFeatureSsse3 : 0;
    mask |= bit(ecx, 19) ? kFeatureSse41 : 0;
    mask |= bit(ecx, 28) ? kFeatureAvx : 0;
    mask |= bit(ecx, 29) ? kFeatureF16c : 0;
    // AVX counts only when the OS saves the extended register state.
    if ((mask & kFeatureAvx) && !(bit(ecx, 27) && (xgetbv0() & 6) != 0)) {
        mask &= ~kFeatureAvx;
    }
    return mask;
}

std::uint32_t cpuFeatureMask()
{
    std::uint32_t cached = gFeatureMask.load(std::memory_order_relaxed);
    if (cached != 0) {
        return cached;
    }
    const ProcessorFeatureSource* source = gSource.load();
    std::uint32_t ecx = 0, edx = 0;
    source->cpuidLeaf1(ecx, edx);
    std::uint32_t mask = featureMaskFromWords(ecx, edx, source->xgetbv0);
    gFeatureMask.store(mask, std::memory_order_relaxed);
    return mask;
}

bool osSupportsAvx(std::uint32_t cpuidEcx) { return bit(cpuidEcx, 27) && (gSource.load()->xgetbv0() & 6) != 0; }

// XGETBV is an illegal instruction without OSXSAVE, so the bare test checks
// that bit first instead of faulting on such processors.
bool osSupportsAvx()
{
    std::uint32_t ecx = 0, edx = 0;
    gSource.load()->cpuidLeaf1(ecx, edx);
    return osSupportsAvx(ecx);
}

} // namespace EnginePlatform
