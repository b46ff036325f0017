// A SPIR-V module under construction, kept as its logical sections, each a
// list of instruction words, and emitted in section order at the end. One
// allocator hands out result ids; the id bound in the module header is
// written when the module is emitted, as the allocator's next id.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

enum class SpirvSection : std::uint32_t {
    Capability,
    Extension,
    ExtInstImport,
    MemoryModel,
    EntryPoint,
    ExecutionMode,
    DebugName,
    Annotation,
    // Types, constants and global variables.
    Global,
    // The function header, its first label and its variables.
    FunctionHead,
    FunctionBody,
    Count,
};

class SpirvModule {
public:
    static constexpr std::uint32_t kMagic = 0x07230203;
    static constexpr std::uint32_t kHeaderWords = 5;

    // Ids below firstFreeId are the caller's own; the allocator starts there.
    SpirvModule(std::uint32_t version, std::uint32_t generator, std::uint32_t firstFreeId);

    std::uint32_t allocateId() { return nextId_++; }
    std::uint32_t bound() const { return nextId_; }

    // Appends one instruction: opcode, then the operands.
    void add(SpirvSection section, std::uint32_t opcode, std::initializer_list<std::uint32_t> operands);
    void add(SpirvSection section, std::uint32_t opcode, const std::vector<std::uint32_t>& operands);
    // An instruction with a literal string: the leading operands, the
    // string (nul-terminated, zero-padded to a word), the trailing operands.
    void addWithString(SpirvSection section, std::uint32_t opcode, std::initializer_list<std::uint32_t> leading,
                       std::string_view text, std::initializer_list<std::uint32_t> trailing = {});

    std::vector<std::uint32_t>& words(SpirvSection section) { return sections_[index(section)]; }
    const std::vector<std::uint32_t>& words(SpirvSection section) const { return sections_[index(section)]; }

    // Header and sections in order.
    std::uint32_t wordCount() const;
    std::vector<std::uint32_t> emit() const;

private:
    static std::size_t index(SpirvSection section) { return static_cast<std::size_t>(section); }

    std::uint32_t version_;
    std::uint32_t generator_;
    std::uint32_t nextId_;
    std::vector<std::uint32_t> sections_[static_cast<std::size_t>(SpirvSection::Count)];
};

// Walks the instructions of a word list: calls visit(offset, opcode, word
// count) for each; stops at a word count of 0 or one running past the end.
template <class Visit>
void forEachSpirvInstruction(const std::vector<std::uint32_t>& words, Visit visit)
{
    std::size_t offset = 0;
    while (offset < words.size()) {
        const std::uint32_t count = words[offset] >> 16;
        if (count == 0 || offset + count > words.size()) {
            return;
        }
        visit(offset, words[offset] & 0xFFFF, count);
        offset += count;
    }
}
