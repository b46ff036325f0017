/*
 * Turns rows of machine code into normalised text by running objdump as a child process.
 * disassembleRows joins the rows into one scratch file, remembers where each starts, runs the tool
 * through capture, and has parse reduce the listing to offsets and instruction text. The offsets
 * then lead each instruction back to its row, where relativeTarget rewrites branch addresses
 * against the row's start. The hex helpers and goldenMismatch only format bytes and results. No
 * state is kept between calls.
 */
#include "tests/kit/disassembler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace TestKit {

namespace {

const char* toolName(DisassemblyTarget target)
{
    return target == DisassemblyTarget::Aarch64 ? "aarch64-linux-gnu-objdump" : "objdump";
}

// A raw binary has no headers to name its architecture, so -m must supply it, and -D is needed
// because the bytes are not marked as code.
std::string toolArguments(DisassemblyTarget target)
{
    switch (target) {
    case DisassemblyTarget::X86_64: return "-D -b binary -m i386:x86-64 -M intel";
    case DisassemblyTarget::I386: return "-D -b binary -m i386 -M intel";
    case DisassemblyTarget::Aarch64: return "-D -b binary -m aarch64";
    }
    return {};
}

// A run of blanks is only noted, and written as one space when the next character arrives, so
// leading and trailing blanks vanish: "  pxor   xmm0,xmm0 " gives "pxor xmm0,xmm0".
std::string collapseSpaces(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        out += c;
    }
    return out;
}

// AArch64 mnemonics must match in full, except the conditional forms, which match by their "b."
// prefix. The x86 targets count any longer mnemonic that starts with j.
bool isBranch(DisassemblyTarget target, const std::string& mnemonic)
{
    if (target == DisassemblyTarget::Aarch64) {
        return mnemonic == "b" || mnemonic == "bl" || mnemonic.rfind("b.", 0) == 0 || mnemonic == "cbz" ||
               mnemonic == "cbnz" || mnemonic == "tbz" || mnemonic == "tbnz";
    }
    return mnemonic.size() > 1 && mnemonic[0] == 'j';
}

// "jne 0x1c" with the row at 0x10 becomes "jne .+12"; the address is the
// last operand of a branch.
std::string relativeTarget(DisassemblyTarget target, const std::string& text, std::uint64_t rowStart)
{
    const std::size_t space = text.find(' ');
    if (space == std::string::npos || !isBranch(target, text.substr(0, space))) {
        return text;
    }
    const std::size_t hex = text.rfind("0x");
    // A jump through a register, such as "jmp rax", names no address and stays as it is.
    if (hex == std::string::npos) {
        return text;
    }
    std::uint64_t address = std::strtoull(text.c_str() + hex + 2, nullptr, 16);
    // I386 addresses are 32 bits wide, so a jump to before the start of the file wraps. Sign
    // extension undoes that: 0xfffffffc in a row at 0 becomes ".-4".
    if (target == DisassemblyTarget::I386) {
        address = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(address)));
    }
    const std::int64_t relative = static_cast<std::int64_t>(address - rowStart);
    const std::string sign = relative < 0 ? "-" : "+";
    // Negating in unsigned arithmetic avoids signed overflow for the most negative value.
    const std::uint64_t magnitude = relative < 0 ? 0 - static_cast<std::uint64_t>(relative) : static_cast<std::uint64_t>(relative);
    return text.substr(0, hex) + "." + sign + std::to_string(magnitude);
}

// The marker depends on the target because # introduces immediates in AArch64 text; cutting there
// would lose operands.
std::string stripComment(DisassemblyTarget target, const std::string& text)
{
    const std::size_t at = text.find(target == DisassemblyTarget::Aarch64 ? "//" : "#");
    return at == std::string::npos ? text : text.substr(0, at);
}

struct Line {
    std::uint64_t offset;
    std::string text;
};

// Instruction lines look like "   c:\t66 0f 3a 08 c1 02    \troundps xmm0,xmm1,0x2";
// lines that continue a long instruction's bytes have no third field.
std::vector<Line> parse(DisassemblyTarget target, const std::string& output)
{
    std::vector<Line> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos) {
            continue;
        }
        const std::size_t second = line.find('\t', colon + 2);
        if (second == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const std::uint64_t offset = std::strtoull(line.c_str(), &end, 16);
        // Drops lines whose start is not a bare hex offset running right up to the colon; strtoull
        // skips the leading blanks.
        if (end == line.c_str() || *end != ':') {
            continue;
        }
        const std::string text = collapseSpaces(stripComment(target, line.substr(second + 1)));
        lines.push_back({offset, text});
    }
    return lines;
}

// Returns what the command writes to stdout; a caller that wants stderr must redirect it. The
// status is pclose's raw wait status, or -1 when no pipe could be opened, so compare it with zero
// only.
std::string capture(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    status = ::pclose(pipe);
    return out;
}

} // namespace

std::string disassemblerTool(DisassemblyTarget target)
{
    int status = 0;
    std::string path = capture(std::string("command -v ") + toolName(target) + " 2>/dev/null", status);
    // The shell ends the path with a newline, which would otherwise end up inside the quoted
    // command line.
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
    }
    return status == 0 ? path : std::string();
}

bool runningInCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// On failure ok stays false, error says why and rows stays empty.
RowDisassembly disassembleRows(DisassemblyTarget target, const std::vector<Bytes>& rows)
{
    RowDisassembly result;
    const std::string tool = disassemblerTool(target);
    if (tool.empty()) {
        result.error = std::string(toolName(target)) + " is not on PATH";
        return result;
    }
    std::vector<std::uint64_t> starts;
    Bytes all;
    for (const Bytes& row : rows) {
        starts.push_back(all.size());
        all.insert(all.end(), row.begin(), row.end());
    }
    // The process id and the address of a live local keep simultaneous calls, in one process or
    // several, from sharing a scratch file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("qnt_disassembly_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(&result)) + ".bin");
    {
        // The inner scope closes the stream, so the bytes are flushed before objdump opens the
        // file.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    }
    int status = 0;
    const std::string output = capture("'" + tool + "' " + toolArguments(target) + " '" + file.string() + "' 2>&1", status);
    std::filesystem::remove(file);
    if (status != 0) {
        result.error = "objdump failed: " + output;
        return result;
    }
    result.rows.assign(rows.size(), std::string());
    std::size_t row = 0;
    for (const Line& line : parse(target, output)) {
        // Offsets ascend, so row only moves forward. With rows of 4, 0 and 3 bytes the starts are
        // 0, 4 and 4: an instruction at 4 passes the empty row, whose text stays empty, and lands
        // in the third. An instruction that runs across a boundary belongs to the row it starts
        // in.
        while (row + 1 < rows.size() && line.offset >= starts[row + 1]) {
            ++row;
        }
        std::string& text = result.rows[row];
        if (!text.empty()) {
            text += "; ";
        }
        text += relativeTarget(target, line.text, starts[row]);
    }
    result.ok = true;
    return result;
}

std::string hexBytes(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The first byte of each group is the lowest: c0 03 5f d6 gives "d65f03c0".
std::string hexWords(const Bytes& bytes)
{
    std::string out;
    char text[16];
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t word = static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[i + 3]) << 24;
        std::snprintf(text, sizeof text, "%08x", word);
        out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
}

std::string goldenMismatch(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return {};
    }
    return "expected \"" + expected + "\", objdump gives \"" + actual + "\"";
}

} // namespace TestKit
