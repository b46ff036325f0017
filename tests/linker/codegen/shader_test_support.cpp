/*
 * Supports the shader tests in three ways: it cuts shader blobs out of a linked binary, unwraps
 * their payloads, and has outside validators judge them. The judging functions write their input
 * to a folder of the running test, run a tool through the shell and return an empty string on
 * acceptance or the tool's complaint otherwise. Those folders lie under one folder per process,
 * which is removed after all tests have run. A guard object installs the code generators for the
 * length of a scope.
 */
#include "tests/linker/codegen/shader_test_support.h"

#include "linker/codegen/core/code_gen_drivers.h"
#include "linker/codegen/shader/shader_blob_header.h"
#include "linker/codegen/spirv/spirv_writer.h"
#include "platform/engine/engine_binary_reader.h"

#include <spirv-tools/libspirv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process id keeps test programs running at the same time out of each other's files.
std::filesystem::path processFolder()
{
    return std::filesystem::temp_directory_path() / ("qnt_codegen_" + std::to_string(::getpid()));
}

// Removes the files the tests handed to outside tools once all have run.
class TemporaryFiles : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed cleanup cannot fail the test
        // run.
        std::filesystem::remove_all(processFolder(), ignored);
    }
};

// Registered during static initialisation, because GoogleTest needs its environments before the
// tests start. GoogleTest takes ownership and deletes the object.
[[maybe_unused]] ::testing::Environment* const kTemporaryFiles =
    ::testing::AddGlobalTestEnvironment(new TemporaryFiles);

std::filesystem::path temporaryFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "codegen";
    // Names of parameterised tests contain slashes, which would create nested folders:
    // OpenGl/GlslLink.OpenGlBinariesCarryValidText/0 becomes
    // OpenGl_GlslLink.OpenGlBinariesCarryValidText_0.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    auto folder = processFolder() / name;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

// Asks the shell to look the program up on its path without running it; only the exit status
// counts.
bool haveTool(const std::string& program)
{
    return runCommand("command -v " + program + " >/dev/null 2>&1").status == 0;
}

ToolResult runCommand(const std::string& commandLine)
{
    ToolResult result;
    // Error output is merged in, since the judging functions return a tool's complaints from this
    // one string.
    const std::string full = commandLine + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Reads until the end of the output before closing, so a tool with much to say does not block
    // on a full pipe or lose its text.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code and gets -1, which callers treat as a failure
    // like any other non-zero status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string writeTemporaryFile(const std::string& name, const void* bytes, std::size_t size)
{
    const auto path = temporaryFolder() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return path.string();
}

std::string writeTemporaryFile(const std::string& name, const std::string& text)
{
    return writeTemporaryFile(name, text.data(), text.size());
}

std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The word at byte 8 gives the container's size and the container starts at byte 12. A size of 100
// needs a blob of at least 112 bytes; a shorter one yields an empty result. Bytes after the
// container are dropped.
std::vector<std::uint8_t> dxbcContainer(const std::vector<std::uint8_t>& blob)
{
    constexpr std::size_t kPrefix = 12;
    const std::size_t size = blob.size() >= kPrefix ? wordAt(blob, 8) : 0;
    // The length test comes first, because the subtraction would wrap around for a blob shorter
    // than the prefix.
    if (blob.size() < kPrefix || size > blob.size() - kPrefix) {
        return {};
    }
    return {blob.begin() + kPrefix, blob.begin() + kPrefix + static_cast<std::ptrdiff_t>(size)};
}

namespace {

// vkd3d-compiler's SPIR-V file of the container, or its complaint.
std::string compileDxbc(const std::vector<std::uint8_t>& container, const std::string& name, std::string& out)
{
    const std::string in = writeTemporaryFile(name + ".dxbc", container.data(), container.size());
    // Set even when compilation fails, so the path is meaningful only if the returned complaint is
    // empty.
    out = in + ".spv";
    const ToolResult compiled = runCommand("vkd3d-compiler -x dxbc-tpf -b spirv-binary -o " + out + " " + in);
    return compiled.status == 0 ? std::string() : "vkd3d-compiler: " + compiled.output;
}

} // namespace

// Two stages: the container is compiled to SPIR-V, and only if that succeeds is the resulting file
// validated. The prefix of the complaint tells which tool refused.
std::string judgeDxbc(const std::vector<std::uint8_t>& container, const std::string& name)
{
    std::string out;
    if (std::string refusal = compileDxbc(container, name, out); !refusal.empty()) {
        return refusal;
    }
    const ToolResult validated = runCommand("spirv-val " + out);
    if (validated.status != 0) {
        return "spirv-val: " + validated.output;
    }
    return {};
}

std::string translateDxbc(const std::vector<std::uint8_t>& container, const std::string& name,
                          std::vector<std::uint32_t>& words)
{
    words.clear();
    std::string out;
    if (std::string refusal = compileDxbc(container, name, out); !refusal.empty()) {
        return refusal;
    }
    const std::vector<std::uint8_t> bytes = readFileBytes(out);
    // SPIR-V is a stream of 32-bit words, so an empty file or a stray byte count is refused
    // although the tool reported success. The words stay empty in that case.
    if (bytes.empty() || bytes.size() % 4 != 0) {
        return "vkd3d-compiler wrote " + std::to_string(bytes.size()) + " bytes";
    }
    words.resize(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return {};
}

// Returns the payload without its padding, as the stored length does not count it. A blob too
// short for the header or for that length gives an empty string, the same as an empty payload.
std::string shaderBlobText(const std::vector<std::uint8_t>& blob)
{
    if (blob.size() < ShaderBlobHeader::kSize) {
        return {};
    }
    const std::size_t length = ShaderBlobHeader::read(blob.data()).payloadLength;
    if (length > blob.size() - ShaderBlobHeader::kSize) {
        return {};
    }
    const auto start = blob.begin() + ShaderBlobHeader::kSize;
    return {start, start + static_cast<std::ptrdiff_t>(length)};
}

std::string judgeGlsl(const std::vector<std::string>& texts)
{
    std::string command = "glslangValidator -S frag";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        const std::size_t firstLine = text.find('\n');
        // Replaces only the first line: the newline found is kept, so the rest of the text stays
        // on its original line numbers in the validator's messages. A text without any newline is
        // reduced to the version line.
        const std::string raised = "#version 400" + (firstLine == std::string::npos ? "" : text.substr(firstLine));
        command += " " + writeTemporaryFile("shader" + std::to_string(i) + ".frag", raised);
    }
    const ToolResult result = runCommand(command);
    return result.status == 0 ? std::string() : result.output;
}

std::string disassembleSpirv(const std::vector<std::uint32_t>& words)
{
    spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_2);
    spv_text text = nullptr;
    spv_diagnostic diagnostic = nullptr;
    std::string result;
    if (spvBinaryToText(context, words.data(), words.size(), SPV_BINARY_TO_TEXT_OPTION_NO_HEADER, &text,
                        &diagnostic) == SPV_SUCCESS) {
        // Copied out here because the library's text is freed below.
        result.assign(text->str, text->length);
    } else if (diagnostic != nullptr) {
        result = std::string("error: ") + diagnostic->error;
    }
    spvTextDestroy(text);
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return result;
}

InstalledDrivers::InstalledDrivers() { installAllCodeGenDrivers(); }

// Runs at the end of the test's scope, also when a fatal assertion returns early.
InstalledDrivers::~InstalledDrivers() { installCodeGenDrivers(nullptr); }

// Returns one blob for each pixel program node, in the order of the node list. A node gives only
// the start of its block, so each blob extends to the end of the binary and may contain later
// blocks; readers rely on the length stored inside.
std::vector<std::vector<std::uint8_t>> pixelProgramBlobs(const std::vector<std::uint8_t>& binary)
{
    constexpr std::uint32_t kPixelProgramKind = 40;
    std::vector<std::vector<std::uint8_t>> blobs;
    StandInEngine::EngineBinaryView view;
    const auto status = StandInEngine::EngineBinaryReader::read(std::span(binary.data(), binary.size()), view);
    EXPECT_TRUE(status.ok()) << "the stand-in engine reads the binary";
    for (const StandInEngine::EngineNodeEntry& node : view.nodes) {
        if (node.kind() != kPixelProgramKind) {
            continue;
        }
        // The node's word after its header locates the shader block.
        const std::uint32_t at = wordAt(binary, node.offset + 4);
        // Reports an offset outside the binary without stopping; the check below then skips that
        // node, so the caller also sees too few blobs.
        EXPECT_LT(at, binary.size());
        if (at < binary.size()) {
            blobs.emplace_back(binary.begin() + at, binary.end());
        }
    }
    return blobs;
}
