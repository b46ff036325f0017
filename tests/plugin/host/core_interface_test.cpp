// The core script interface "IQuintaria" of the staged plug-in, reached as
// scripts reach it: through the host's core interface table.
#include "staged_plugin.h"

#include "platform/launcher/launcher_record.h"

#include <ifnpub.h>
#include <max.h>
#include <maxexceptions.h>
#include <win32_test_controls.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <optional>

namespace {

using namespace PluginTest;
namespace fs = std::filesystem;

constexpr Interface_ID kCoreInterfaceId(0x771529e3, 0x00d66495);

// One plug-in per process, initialised with host folders of its own.
struct Host {
    // Uses EXPECT rather than ASSERT because googletest's fatal assertions return from the
    // function, which a constructor does not allow; a failed load is therefore recorded and
    // Initialize is still called.
    Host()
    {
        EXPECT_TRUE(plugin.Load(HostForm(StagedPlugin()))) << plugin.Error();
        EXPECT_EQ(plugin.Initialize(), TRUE);
    }
    // Declared before the plug-in, so the folders exist when the constructor body loads and
    // initialises it, and are destroyed after it.
    HostFolders folders;
    MaxHost::PluginModule plugin;
};

Host& TheHost()
{
    // Built on the first call and never deleted, so no destructor of the host or the plug-in runs
    // during static destruction at process exit. All tests in the process share its state.
    static Host* host = new Host;
    return *host;
}

FPInterface* Core()
{
    // Called for its side effect: the plug-in has to be loaded and initialised before the table is
    // asked for its interface.
    TheHost();
    return GetCOREInterface(kCoreInterfaceId);
}

std::string Narrow(const MCHAR* text) { return WStr(text).ToCStr().str(); }

// Calls a function with the given integer arguments (none: no parameter list).
FPStatus Call(FunctionID id, FPValue& result, std::optional<int> argument = std::nullopt)
{
    // No argument means a null parameter list, not an empty one; the default-size test passes both
    // forms to Invoke itself.
    if (!argument) {
        return Core()->Invoke(id, result, nullptr);
    }
    FPParams params;
    FPValue value;
    value.Load(TYPE_INT, *argument);
    params.params.append(value);
    return Core()->Invoke(id, result, &params);
}

std::string TextOf(FunctionID id)
{
    // Reads the text only after checking the type. A result of another type gives an empty string,
    // so the caller's comparison fails as well instead of following a pointer that was never set.
    FPValue result;
    EXPECT_EQ(Call(id, result), FPS_OK);
    EXPECT_EQ(result.type, TYPE_TSTR_BV);
    return result.type == TYPE_TSTR_BV ? Narrow(result.tstr->data()) : std::string();
}

TEST(CoreInterface, DescriptorPublishesTheFunctionsByIdNameAndType)
{
    FPInterface* core = Core();
    ASSERT_NE(core, nullptr);
    FPInterfaceDesc* desc = core->GetDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->internal_name.str(), u"IQuintaria");
    // Masked, so further flags on the descriptor would not fail the test.
    EXPECT_EQ(desc->flags & FP_CORE, FP_CORE);
    EXPECT_EQ(desc->cd, nullptr);
    EXPECT_EQ(desc->description, 0);
    struct Row {
        FunctionID id;
        std::u16string name;
        ParamType2 resultType;
        std::u16string argument; // empty: none
    };
    // Compared with the descriptor by position, so the order counts as well as the content. The
    // ids jump from 1 to 4, which is why the row index cannot serve as the id.
    const Row rows[] = {
        {0, u"SetGlobalX", TYPE_VOID, u"New default width on import"},
        {1, u"SetGlobalY", TYPE_VOID, u"New default height on import"},
        {4, u"GetUniqueQuintariaID", TYPE_INT, u""},
        {5, u"GetQuintariaVersion", TYPE_TSTR_BV, u""},
        {6, u"OpenQuintariaLauncher", TYPE_BOOL, u""},
        {7, u"OpenAboutDialog", TYPE_BOOL, u""},
        {8, u"GetLinkerVersion", TYPE_TSTR_BV, u""},
        {9, u"GetLinkerHash", TYPE_TSTR_BV, u""},
        {10, u"GetEngineVersion", TYPE_TSTR_BV, u""},
        {11, u"GetEngineHash", TYPE_TSTR_BV, u""},
    };
    // Fatal, because the loop indexes the descriptor's functions by row and would run past the end
    // of a shorter table.
    ASSERT_EQ(desc->functions.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const FPFunctionDef& fn = desc->functions[i];
        SCOPED_TRACE(Narrow(rows[i].name.c_str()));
        EXPECT_EQ(fn.ID, rows[i].id);
        EXPECT_EQ(fn.internal_name.str(), rows[i].name);
        EXPECT_EQ(fn.result_type, rows[i].resultType);
        EXPECT_EQ(fn.description, 0);
        if (rows[i].argument.empty()) {
            EXPECT_TRUE(fn.params.empty());
        } else {
            ASSERT_EQ(fn.params.size(), 1u);
            EXPECT_EQ(fn.params[0].internal_name.str(), rows[i].argument);
            EXPECT_EQ(fn.params[0].type, TYPE_INT);
            EXPECT_EQ(fn.params[0].description, 0);
        }
    }
}

// First in the suite's order: the counter starts at 0 when the library loads.
TEST(CoreInterface, UniqueIdsCountFromOne)
{
    // Two calls show both the start and the step: the first gives 1, the second 2. A call of
    // function 4 made earlier in the same process would shift both numbers.
    for (int expected : {1, 2}) {
        FPValue result;
        ASSERT_EQ(Call(4, result), FPS_OK);
        EXPECT_EQ(result.type, TYPE_INT);
        EXPECT_EQ(result.i, expected);
    }
}

TEST(CoreInterface, VersionTexts)
{
    EXPECT_EQ(TextOf(5), "3.1.1");
    EXPECT_EQ(TextOf(8), "9.6.1");
    EXPECT_EQ(TextOf(9), "0xA9A9D007");
    // The stand-in engine loaded from the staged bin/ folder.
    EXPECT_EQ(TextOf(10), "5.2.7");
    EXPECT_EQ(TextOf(11), "0x5EED1234");
}

TEST(CoreInterface, UnusedIdsAreNoFunctions)
{
    // 2 and 3 are the gap inside the id range, 12 is one past the highest id, and -1 lies below
    // the lowest.
    for (FunctionID id : {2, 3, 12, -1}) {
        FPValue result;
        EXPECT_EQ(Call(id, result), FPS_NO_SUCH_FUNCTION) << id;
    }
}

// Runs the same values through both setters, then shuts the plug-in down to see in the settings
// file what was kept. The refused values come after the accepted ones, so one that slipped through
// would overwrite the expected 1024.
TEST(CoreInterface, DefaultSizesTakeOnlyPositivePowersOfTwo)
{
    struct Row {
        FunctionID id;
        const char* text;
        const char* tooLarge;
    };
    const Row functions[] = {
        {0, "Invalid value passed to IQuintaria.SetGlobalX - Value must be a power of two.",
         "Invalid value passed to IQuintaria.SetGlobalX - Value must be at most 8192."},
        {1, "Invalid value passed to IQuintaria.SetGlobalY - Value must be a power of two.",
         "Invalid value passed to IQuintaria.SetGlobalY - Value must be at most 8192."},
    };
    for (const Row& fn : functions) {
        FPValue result;
        // 1 and 8192 are the two ends of the accepted range. 1024 comes last because the settings
        // check at the end looks for the last accepted value.
        for (int good : {1, 16, 8192, 1024}) {
            ASSERT_EQ(Call(fn.id, result, good), FPS_OK) << good;
            EXPECT_EQ(result.type, TYPE_VOID);
        }
        // Powers of two beyond the output panel's largest size are refused
        // too: a size of 65536 or more does not fit the 16-bit image size.
        const std::pair<int, const char*> refused[] = {
            {1000, fn.text},         {0, fn.text},           {-4, fn.text},
            {INT_MIN, fn.text},      {3, fn.text},           {16384, fn.tooLarge},
            {65536, fn.tooLarge},    {1 << 30, fn.tooLarge},
        };
        // The text tells which rule refused the value: 1000, 3, 0 and the negatives fail as powers
        // of two, while 16384, the first power above 8192, fails only on size. INT_MIN has a
        // single bit set, so a test of the bits alone would take it for a power of two.
        for (const auto& [bad, text] : refused) {
            SCOPED_TRACE(bad);
            try {
                Call(fn.id, result, bad);
                ADD_FAILURE() << "no exception";
            } catch (const MAXException& e) {
                EXPECT_EQ(Narrow(e.message), text);
                EXPECT_EQ(e.error_code, 0);
            }
        }
        // Without a parameter list, and with an empty one: the host's
        // out-of-range error.
        FPParams empty;
        // The cast gives both list elements the same type; a bare nullptr beside a pointer would
        // leave the loop's initializer list without a deducible type.
        for (FPParams* params : {static_cast<FPParams*>(nullptr), &empty}) {
            try {
                Core()->Invoke(fn.id, result, params);
                ADD_FAILURE() << "no exception";
            } catch (const MaxSDK::Util::OutOfRangeException& e) {
                EXPECT_EQ(Narrow(e.GetMessage()), "Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
            }
        }
    }
    // Nothing of the refused values reached the settings: shut-down writes
    // the accepted ones.
    Host& host = TheHost();
    // Shutdown has to come before the read because it writes the file. Initialize follows because
    // the host is shared, and the tests after this one need a running plug-in.
    EXPECT_EQ(host.plugin.Shutdown(), TRUE);
    std::string settings = host.folders.ReadSettings();
    EXPECT_NE(settings.find("GlobalX=1024\r\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("GlobalY=1024\r\n"), std::string::npos) << settings;
    EXPECT_EQ(host.plugin.Initialize(), TRUE);
}

TEST(CoreInterface, Launcher)
{
    win32test::RegistryUseFile("");
    // Keeps the launcher from really being started; the call is examined through StartedProcesses
    // instead. The setting outlives the test unless it is reset, hence the clean-up at the end.
    win32test::SetProcessRecordOnly(true);
    FPValue result;
    // No launcher installed.
    ASSERT_EQ(Call(6, result), FPS_OK);
    EXPECT_EQ(result.type, TYPE_BOOL);
    EXPECT_EQ(result.i, FALSE);
    TempRoot install("launcher");
    // The stream is a temporary, so the file is closed and complete before the launcher is looked
    // up.
    std::ofstream(install.Path() / "Quintaria Launcher.exe") << "launcher";
    win32test::RegistrySetString(HKEY_CURRENT_USER, u"SOFTWARE\\8b9320fe-2b31-562a-9f54-9956b024276d",
                                 u"InstallLocation", HostForm(install.Path()));
    // Drops whatever was recorded earlier, so the count of one below belongs to the next call
    // alone.
    win32test::ClearStartedProcesses();
    ASSERT_EQ(Call(6, result), FPS_OK);
    EXPECT_EQ(result.i, TRUE);
    std::vector<win32test::StartedProcess> started = win32test::StartedProcesses();
    ASSERT_EQ(started.size(), 1u);
    // The recorded arguments begin with the program's own path, so the single option is the second
    // element.
    EXPECT_EQ(started[0].arguments, (std::vector<std::string> {
                                        WStr(HostForm(install.Path()) + u"\\Quintaria Launcher.exe").ToCStr().str(),
                                        "--open-source"}));
    win32test::SetProcessRecordOnly(false);
    win32test::RegistryUseFile("");
}

// The plug-in imports the launcher bridge at load time: a copy of the
// plug-in without "launchbridge.dll" beside it does not load. (Tried in a
// process of its own: this one has the bridge loaded already.)
TEST(CoreInterface, PluginWithoutTheLauncherBridgeDoesNotLoad)
{
    TempRoot tree("nobridge");
    fs::path copy = CopyPluginTree(tree.Path(), "plugin", true);
    // remove returns true only if the file was there, so this also proves that the copied tree had
    // the bridge in the first place.
    ASSERT_TRUE(fs::remove(copy.parent_path() / "launchbridge.dll"));
    // The paths are quoted because they may contain spaces. Standard error is merged in because
    // popen hands back standard output only, and the message could come on either.
    std::string command = "\"" QNT_MAXHOST_LIST "\" \"" + copy.string() + "\" 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // Reads until the end before pclose, so the child is never stopped by a full pipe. A line
    // longer than 255 characters arrives in pieces and is joined again by appending.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    int status = ::pclose(pipe);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find("the library cannot be loaded"), std::string::npos) << output;
    // With the bridge beside it the same copy loads.
    fs::copy_file(StagedPlugin().parent_path() / "launchbridge.dll", copy.parent_path() / "launchbridge.dll");
    // The counter-check: the same copy and the same command, with only the bridge put back, so the
    // failure above can be laid to the missing bridge.
    pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    output.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    EXPECT_EQ(::pclose(pipe), 0) << output;
}

} // namespace
