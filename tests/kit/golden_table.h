// A table of golden machine-code rows {bytes, mnemonic, how it was built},
// encoded once and disassembled by one objdump run for the whole table; the
// test checking the rows reads their bytes and text from here.
#pragma once

#include "tests/kit/disassembler.h"

#include <cstddef>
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

} // namespace TestKit
