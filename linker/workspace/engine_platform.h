// Engine platforms: the small integer ids that name the engine a link
// targets, what each id means to the linker, and the processor features that
// decide which machine code may be generated for CPU engines.
#pragma once

#include <cstdint>

namespace EnginePlatform {

constexpr std::uint32_t kIntVkArm64 = 1;
constexpr std::uint32_t kMtlX64 = 2;
constexpr std::uint32_t kMtlArm64 = 3;
constexpr std::uint32_t kIntMtlX64 = 4;
constexpr std::uint32_t kIntMtlArm64 = 5;
constexpr std::uint32_t kD3d11Arm64 = 7;
constexpr std::uint32_t kD3d11X64 = 11;
constexpr std::uint32_t kOgl3X64 = 12;
constexpr std::uint32_t kOgl3Arm64 = 15;
constexpr std::uint32_t kStdc = 16;
constexpr std::uint32_t kVkX64 = 18;
constexpr std::uint32_t kSse2 = 19;
constexpr std::uint32_t kNeon = 22;
constexpr std::uint32_t kVkArm64 = 23;
constexpr std::uint32_t kNeonNoJit = 27;
constexpr std::uint32_t kIntVkX64 = 31;

// Option 4 value that turns machine-code generation off.
constexpr std::uint32_t kCapsNoMachineCode = 0x1000;
// The bits a client may set in option 4 to force the caps word.
constexpr std::uint32_t kCapsForcibleBits = 0x1103;
// Caps word bits chosen by the linker.
constexpr std::uint32_t kCaps64Bit = 0x1;
constexpr std::uint32_t kCapsWindowsAbi = 0x2;
constexpr std::uint32_t kCapsSse41 = 0x100;

// Feature mask bits (see cpuFeatureMask).
constexpr std::uint32_t kFeatureMmx = 1u << 0;
constexpr std::uint32_t kFeatureSse = 1u << 2;
constexpr std::uint32_t kFeatureSse2 = 1u << 3;
constexpr std::uint32_t kFeatureSse3 = 1u << 4;
constexpr std::uint32_t kFeatureSsse3 = 1u << 5;
constexpr std::uint32_t kFeatureSse41 = 1u << 6;
constexpr std::uint32_t kFeatureAvx = 1u << 7;
constexpr std::uint32_t kFeatureComputed = 1u << 9;
constexpr std::uint32_t kFeatureF16c = 1u << 10;

// What the linker needs to know about one platform id. Ids missing from the
// table are GPU platforms that are neither OpenGL nor arm64.
struct PlatformTraits {
    std::uint32_t id;
    bool gpu;       // read by the node translator (bitmap formats) and the code generators
    bool openGl;    // read by the code generators (channel order of some formats)
    bool arm64;     // read by the machine-code hand-off (ARM64 or x86 generator)
    bool jit;       // false only where the OS forbids generated machine code
};

PlatformTraits platformTraits(std::uint32_t platformId);

// The words a link environment derives from its platform and option 4.
struct TargetWords {
    std::uint32_t jitEnabled;
    std::uint32_t targetCaps;
};

TargetWords targetWords(std::uint32_t platformId, std::uint32_t capsOption);

// The raw processor words the feature mask is made from. The default source
// executes cpuid leaf 1 and XGETBV(0); tests install their own so they do not
// depend on the machine.
struct ProcessorFeatureSource {
    void (*cpuidLeaf1)(std::uint32_t& ecx, std::uint32_t& edx);
    std::uint64_t (*xgetbv0)();
};

// Installs a source (null restores the machine's) and forgets the cached mask.
void setProcessorFeatureSource(const ProcessorFeatureSource* source);

// The feature mask from the processor words; xgetbv0 is called only when the
// AVX test needs it.
std::uint32_t featureMaskFromWords(std::uint32_t ecx, std::uint32_t edx, std::uint64_t (*xgetbv0)());

// The cached feature mask, computed on first use (never 0 once computed).
std::uint32_t cpuFeatureMask();

// OSXSAVE is set in the cpuid ECX word and the OS saves the SSE and AVX state.
bool osSupportsAvx(std::uint32_t cpuidEcx);
// The XGETBV test on this processor (false when it lacks OSXSAVE).
bool osSupportsAvx();

} // namespace EnginePlatform
