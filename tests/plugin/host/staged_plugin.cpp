#include "staged_plugin.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace PluginTest {

namespace fs = std::filesystem;

std::u16string HostForm(const fs::path& path)
{
    std::u16string out;
    for (char c : path.string()) {
        out += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    return out;
}

TempRoot::TempRoot(const std::string& name)
    : path_(fs::temp_directory_path() / ("qnt_" + name + "_" + std::to_string(::getpid())))
{
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempRoot::~TempRoot()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

HostFolders::HostFolders() : root_("host") { HostControl::SetFolderRoot(MSTR(HostForm(root_.Path()))); }

HostFolders::~HostFolders() { HostControl::SetFolderRoot(MSTR()); }

void HostFolders::WriteSettings(const std::string& text) const { std::ofstream(SettingsFile(), std::ios::binary) << text; }

std::string HostFolders::ReadSettings() const { return ReadFile(SettingsFile()); }

fs::path StagedPlugin() { return QNT_STAGED_PLUGIN; }

fs::path StageRoot() { return StagedPlugin().parent_path().parent_path(); }

fs::path CopyPluginTree(const fs::path& root, const std::string& folderName, bool withBin)
{
    fs::path folder = root / folderName;
    fs::create_directories(folder);
    fs::copy(StagedPlugin().parent_path(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (withBin) {
        fs::copy(StageRoot() / "bin", root / "bin", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    return folder / StagedPlugin().filename();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace PluginTest
