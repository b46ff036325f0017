// The script that writes the About dialog's build number and commit id,
// run by every build: on a repository made in the test it names the
// revision checked out at each run, commits made after configuring
// included, and zeros outside a repository.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs a shell command in `folder`; its standard output, trimmed.
std::string Shell(const fs::path& folder, const std::string& command, int* status = nullptr)
{
    const fs::path out = folder / ".out";
    const std::string line = "cd '" + folder.string() + "' && " + command + " > '" + out.string() + "' 2>/dev/null";
    const int result = std::system(line.c_str());
    if (status != nullptr) {
        *status = result;
    }
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    fs::remove(out);
    return s;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class BuildRevision : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("build_revision_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "repo");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The header the script writes for `source`.
    std::string Written(const fs::path& source)
    {
        const fs::path header = root_ / "build_revision.h";
        int status = -1;
        Shell(root_, std::string("'") + QNT_CMAKE_COMMAND + "' -DSOURCE_DIR='" + source.string() + "' -DOUTPUT='" +
                       header.string() + "' -P '" + QNT_BUILD_REVISION_SCRIPT + "'",
            &status);
        EXPECT_EQ(status, 0);
        return ReadFile(header);
    }
    static std::string Defines(const std::string& number, const std::string& commit)
    {
        return "#define QNT_BUILD_NUMBER \"" + number + "\"\n#define QNT_COMMIT_ID \"" + commit + "\"\n";
    }
    void Commit(const char* message)
    {
        int status = -1;
        Shell(root_ / "repo",
            std::string("git -c user.name=t -c user.email=t@t -c commit.gpgsign=false commit -q --allow-empty -m ") +
                message,
            &status);
        ASSERT_EQ(status, 0);
    }

    fs::path root_;
};

TEST_F(BuildRevision, EachRunNamesTheRevisionCheckedOutThenAndZerosOutsideARepository)
{
    EXPECT_NE(Written(root_ / "repo").find(Defines("0", std::string(40, '0'))), std::string::npos);

    int status = -1;
    Shell(root_ / "repo", "git init -q", &status);
    ASSERT_EQ(status, 0);
    for (const char* count : {"1", "2"}) {
        SCOPED_TRACE(count);
        Commit(count);
        const std::string head = Shell(root_ / "repo", "git rev-parse HEAD");
        ASSERT_EQ(head.size(), 40u);
        EXPECT_NE(Written(root_ / "repo").find(Defines(count, head)), std::string::npos);
    }
}

} // namespace
