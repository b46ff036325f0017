#include "tests/linker/codegen/shader_test_support.h"

#include <spirv-tools/libspirv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
        std::filesystem::remove_all(processFolder(), ignored);
    }
};

[[maybe_unused]] ::testing::Environment* const kTemporaryFiles =
    ::testing::AddGlobalTestEnvironment(new TemporaryFiles);

std::filesystem::path temporaryFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "codegen";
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

bool haveTool(const std::string& program)
{
    return runCommand("command -v " + program + " >/dev/null 2>&1").status == 0;
}

ToolResult runCommand(const std::string& commandLine)
{
    ToolResult result;
    const std::string full = commandLine + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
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

namespace {

spv_target_env environmentNamed(const std::string& name)
{
    return name == "vulkan1.1" ? SPV_ENV_VULKAN_1_1 : SPV_ENV_UNIVERSAL_1_2;
}

} // namespace

std::string validateSpirv(const std::vector<std::uint32_t>& words, const std::string& environment)
{
    spv_context context = spvContextCreate(environmentNamed(environment));
    spv_diagnostic diagnostic = nullptr;
    spv_const_binary_t binary{words.data(), words.size()};
    const spv_result_t result = spvValidate(context, &binary, &diagnostic);
    std::string message;
    if (result != SPV_SUCCESS) {
        message = diagnostic != nullptr && diagnostic->error != nullptr ? diagnostic->error : "invalid";
        if (message.empty()) {
            message = "invalid";
        }
    }
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return message;
}

std::string disassembleSpirv(const std::vector<std::uint32_t>& words)
{
    spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_2);
    spv_text text = nullptr;
    spv_diagnostic diagnostic = nullptr;
    std::string result;
    if (spvBinaryToText(context, words.data(), words.size(), SPV_BINARY_TO_TEXT_OPTION_NO_HEADER, &text,
                        &diagnostic) == SPV_SUCCESS) {
        result.assign(text->str, text->length);
    } else if (diagnostic != nullptr) {
        result = std::string("error: ") + diagnostic->error;
    }
    spvTextDestroy(text);
    spvDiagnosticDestroy(diagnostic);
    spvContextDestroy(context);
    return result;
}
