// A table of golden machine-code rows {bytes, mnemonic, how it was built},
// encoded once and disassembled by one objdump run for the whole table; the
// parameterised test of each row reads its bytes and text from here.
#pragma once

#include "tests/kit/disassembler.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace TestKit {

class GoldenTable {
public:
    GoldenTable(DisassemblyTarget target, std::vector<Bytes> rows)
        : bytes_(std::move(rows)), disassembly_(disassembleRows(target, bytes_))
    {
    }

    bool ok() const { return disassembly_.ok; }
    const std::string& error() const { return disassembly_.error; }
    const Bytes& bytes(std::size_t row) const { return bytes_[row]; }
    const std::string& text(std::size_t row) const { return disassembly_.rows[row]; }

private:
    std::vector<Bytes> bytes_;
    RowDisassembly disassembly_;
};

// A test parameter's name from its description: letters and digits kept,
// everything else an underscore.
inline std::string rowName(const std::string& built, std::size_t index)
{
    std::string name;
    for (char c : built) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += keep ? c : '_';
    }
    return std::to_string(index) + "_" + name;
}

} // namespace TestKit
