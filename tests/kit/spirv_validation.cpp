/*
 * Cuts the SPIR-V words out of a shader blob, and separately has the SPIRV-Tools library check
 * such words and report its verdict as text.
 */
#include "tests/kit/spirv_validation.h"

#include "linker/codegen/spirv/spirv_writer.h"

#include <spirv-tools/libspirv.h>

namespace TestKit {

namespace {

// Reads a little-endian word without a bounds check; the caller must ensure four bytes at
// `offset`.
std::uint32_t wordOf(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

// Names other than "vulkan1.1" fall back to universal SPIR-V 1.2.
spv_target_env environmentNamed(const std::string& name)
{
    return name == "vulkan1.1" ? SPV_ENV_VULKAN_1_1 : SPV_ENV_UNIVERSAL_1_2;
}

} // namespace

std::vector<std::uint32_t> spirvModuleWords(const std::vector<std::uint8_t>& blob)
{
    // Sub-header word 6 is the module's size in bytes.
    constexpr std::size_t kModuleSizeOffset = 32 + 4 * 6;
    std::vector<std::uint32_t> words;
    // A blob too short to reach the module gives no words.
    if (blob.size() < SpirvWriter::kModuleOffset) {
        return words;
    }
    const std::size_t size = wordOf(blob, kModuleSizeOffset);
    // Stops at the stated size or the blob's end, whichever comes first, and drops a partial word:
    // size 10 yields two words.
    for (std::size_t offset = 0; offset + 4 <= size && SpirvWriter::kModuleOffset + offset + 4 <= blob.size();
         offset += 4) {
        words.push_back(wordOf(blob, SpirvWriter::kModuleOffset + offset));
    }
    return words;
}

std::string validateSpirv(const std::vector<std::uint32_t>& words, const std::string& environment)
{
    spv_context context = spvContextCreate(environmentNamed(environment));
    spv_diagnostic diagnostic = nullptr;
    spv_const_binary_t binary{words.data(), words.size()};
    const spv_result_t result = spvValidate(context, &binary, &diagnostic);
    std::string message;
    if (result != SPV_SUCCESS) {
        message = diagnostic != nullptr && diagnostic->error != nullptr ? diagnostic->error : "invalid";
        // An empty text would read as valid, so a failure without a message becomes "invalid".
        if (message.empty()) {
            message = "invalid";
        }
    }
    // The message was copied beforehand, as the error text belongs to the diagnostic.
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return message;
}

} // namespace TestKit
