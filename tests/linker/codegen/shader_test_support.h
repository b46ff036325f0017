// What the shader writer tests share: the outside tools that judge the
// shaders and what they read of a blob. A blob is written into a
// TestKit::CodeBuffer, a block of its own as the node translator opens one.
#pragma once

#include "tests/kit/code_buffer.h"
#include "tests/kit/spirv_validation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct ToolResult {
    int status = -1;
    // Standard output and error together.
    std::string output;
};

// True when the program is on PATH.
bool haveTool(const std::string& program);
// Runs a shell command line, capturing its output.
ToolResult runCommand(const std::string& commandLine);
// A file under the test's temporary folder holding the bytes; returns its path.
std::string writeTemporaryFile(const std::string& name, const void* bytes, std::size_t size);
std::string writeTemporaryFile(const std::string& name, const std::string& text);
std::vector<std::uint8_t> readFileBytes(const std::string& path);
bool isCi();

// Skips the test when the tool is missing, except under CI, where a missing
// tool fails it.
#define REQUIRE_TOOL(program)                                                                  \
    do {                                                                                       \
        if (!haveTool(program)) {                                                              \
            if (isCi()) {                                                                      \
                FAIL() << (program) << " is not on PATH";                                      \
            }                                                                                  \
            GTEST_SKIP() << (program) << " is not on PATH";                                    \
        }                                                                                      \
    } while (false)

inline std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes.at(offset + i);
    }
    return value;
}

// What the outside tools read of a blob, and their verdicts (empty when
// they accept, else their complaint).
// The DXBC container after the 12-byte prefix.
std::vector<std::uint8_t> dxbcContainer(const std::vector<std::uint8_t>& blob);
// vkd3d-compiler reads the container (it checks the checksum) and its SPIR-V
// output must pass spirv-val; name is the temporary files' name.
std::string judgeDxbc(const std::vector<std::uint8_t>& container, const std::string& name);
// vkd3d-compiler's translation of the container to SPIR-V words; empty
// when it accepts, else its complaint.
std::string translateDxbc(const std::vector<std::uint8_t>& container, const std::string& name,
                          std::vector<std::uint32_t>& words);
// The text behind the shader blob header (GLSL or Metal, the Metal
// sub-header included), up to the header's payload length.
std::string shaderBlobText(const std::vector<std::uint8_t>& blob);
// glslangValidator compiles every text in one run; glslang rejects precise
// under 330, so the first line is raised to 400 for it.
std::string judgeGlsl(const std::vector<std::string>& texts);
// The SPIR-V module behind the header and the sub-header, and the
// validator's verdict on it.
using TestKit::spirvModuleWords;
using TestKit::validateSpirv;
// The module as disassembly text, ids as numbers.
std::string disassembleSpirv(const std::vector<std::uint32_t>& words);

// Installs every code generator for the test's lifetime.
class InstalledDrivers {
public:
    InstalledDrivers();
    ~InstalledDrivers();
    InstalledDrivers(const InstalledDrivers&) = delete;
    InstalledDrivers& operator=(const InstalledDrivers&) = delete;
};

// Per pixel-program node of an engine binary, in node order, the bytes from
// its shader block to the end of the binary; the stand-in engine's reader
// must accept the binary.
std::vector<std::vector<std::uint8_t>> pixelProgramBlobs(const std::vector<std::uint8_t>& binary);
