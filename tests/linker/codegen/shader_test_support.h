// What the shader writer tests share: an image block to write a blob into,
// and the outside tools that judge the result.
#pragma once

#include "linker/base/aligned_bytes.h"
#include "linker/image/image_block.h"
#include "linker/image/image_buffer.h"
#include "linker/image/image_cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// A fresh block opened at the start of its own image, as the node translator
// opens one for a shader.
struct ShaderBlock {
    ShaderBlock() { cursor.open(block, image); }

    std::vector<std::uint8_t> bytes() const
    {
        const std::uint8_t* start = image.data() + block.start;
        return {start, start + cursor.position()};
    }

    AlignedBytes storage;
    ImageBuffer image{storage};
    ImageBlock block{4};
    ImageCursor cursor;
};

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

// The SPIR-V validator's verdict on a module under a target environment
// ("spv1.2", "vulkan1.1"): empty when valid, else its message.
std::string validateSpirv(const std::vector<std::uint32_t>& words, const std::string& environment);
// The module as disassembly text, ids as numbers.
std::string disassembleSpirv(const std::vector<std::uint32_t>& words);
