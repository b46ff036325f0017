/*
 * Encodes SPIR-V instructions as 32-bit words and joins the sections into one module. The add
 * methods append a finished instruction to the list the caller names, so calls for different
 * sections may be mixed, while order inside one section is the order of the calls. emit copies the
 * lists out behind the five-word header and leaves them unchanged.
 */
#include "linker/codegen/spirv/spirv_module.h"

namespace {

std::uint32_t firstWord(std::uint32_t opcode, std::size_t wordCount)
{
    // The count includes this first word: OpLabel, opcode 248 with one operand, gives 2 << 16 |
    // 248 = 0x000200F8.
    return static_cast<std::uint32_t>(wordCount) << 16 | (opcode & 0xFFFF);
}

} // namespace

SpirvModule::SpirvModule(std::uint32_t version, std::uint32_t generator, std::uint32_t firstFreeId)
    : version_(version), generator_(generator), nextId_(firstFreeId)
{
}

void SpirvModule::add(SpirvSection section, std::uint32_t opcode, std::initializer_list<std::uint32_t> operands)
{
    auto& list = words(section);
    list.push_back(firstWord(opcode, 1 + operands.size()));
    list.insert(list.end(), operands);
}

void SpirvModule::add(SpirvSection section, std::uint32_t opcode, const std::vector<std::uint32_t>& operands)
{
    auto& list = words(section);
    list.push_back(firstWord(opcode, 1 + operands.size()));
    list.insert(list.end(), operands.begin(), operands.end());
}

void SpirvModule::addWithString(SpirvSection section, std::uint32_t opcode, std::initializer_list<std::uint32_t> leading,
                                std::string_view text, std::initializer_list<std::uint32_t> trailing)
{
    // The extra word leaves room for the terminating nul: "main" takes two words, the second all
    // zero, while three characters fit in one.
    const std::size_t textWords = text.size() / 4 + 1;
    auto& list = words(section);
    list.push_back(firstWord(opcode, 1 + leading.size() + textWords + trailing.size()));
    list.insert(list.end(), leading);
    for (std::size_t w = 0; w < textWords; ++w) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            const std::size_t at = 4 * w + b;
            if (at < text.size()) {
                // The first character lands in the low byte; the unsigned cast keeps bytes above
                // 0x7F from sign-extending.
                word |= std::uint32_t{static_cast<unsigned char>(text[at])} << (8 * b);
            }
        }
        list.push_back(word);
    }
    list.insert(list.end(), trailing);
}

std::uint32_t SpirvModule::wordCount() const
{
    std::size_t count = kHeaderWords;
    for (const auto& section : sections_) {
        count += section.size();
    }
    return static_cast<std::uint32_t>(count);
}

std::vector<std::uint32_t> SpirvModule::emit() const
{
    std::vector<std::uint32_t> module;
    module.reserve(wordCount());
    module.insert(module.end(), {kMagic, version_, generator_, nextId_, 0});
    for (const auto& section : sections_) {
        module.insert(module.end(), section.begin(), section.end());
    }
    return module;
}
