// The presets of a graph texture map as scripts reach them through the host
// driver: created and imported under unique labels, filtered by package,
// replaced by the connector's import, exported in the order asked and
// removed graph by graph.
#include "input_package.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/preset_record.h"
#include "framework/model/preset_xml.h"
#include "tests/plugin/package_fixture.h"

#include <host_controls.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\n"); }

// This initializer runs before main, so the environment is registered before the tests start, and
// googletest owns and deletes it. Started is passed as a function and not called, so the plug-in
// isn't started during static initialization.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// A preset of the package url with the label and a value for "level".
Korvane::PresetRecord Preset(const char* packageUrl, const char* label, const char* level)
{
    Korvane::PresetRecord preset;
    preset.packageUrl = packageUrl;
    preset.label = label;
    Korvane::PresetRecord::InputSetting setting;
    setting.identifier = "level";
    setting.value = level;
    preset.inputs.push_back(setting);
    return preset;
}

class Presets : public ::testing::Test {
protected:
    // The plug-in has to be started before CreateTexmap can make its class. The node has no
    // package until a test calls Load.
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("presets");
        node_ = CreateTexmap(kGraphNodeClass);
    }
    void TearDown() override
    {
        // Tasks the test left queued run while the node and the temporary folder still exist;
        // after DeleteMe they could reach a dead node. The wait is limited to 30 seconds.
        HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                         std::chrono::seconds(30));
        node_->DeleteMe();
    }
    // Graphs Wood ("pkg://wood", showing) and Stone ("pkg://stone"), each
    // embedding the preset "Base".
    void Load()
    {
        // Only the second graph is renamed; the first relies on GraphSpec's defaults for its label
        // and url.
        std::vector<GraphSpec> graphs(2);
        graphs[1].label = "Stone";
        graphs[1].pkgurl = "pkg://stone";
        for (GraphSpec& graph : graphs) {
            // The input's default of 0.5 differs from the 0.25 stored in "Base", so reading
            // "level" shows whether a preset was applied.
            graph.inputs = InputXml("level", 5, 0, "0.5");
            graph.presets = "<qntpresets><qntpreset pkgurl=\"" + graph.pkgurl +
                            "\" label=\"Base\"><presetinput identifier=\"level\" uid=\"5\" type=\"0\" "
                            "value=\"0.25\"/></qntpreset></qntpresets>";
        }
        const auto path = root_->Path() / "presets.qntar";
        PackageTest::WriteBytes(path, InputPackage(graphs));
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, text.c_str());
    }
    // Function ids used here: 9 lists labels, 21 reads a float input, 29 creates, 30 removes all,
    // 32 imports, 33 is the connector's import and 35 exports. A status other than FPS_OK fails
    // the test but doesn't stop it.
    FPValue Call(FunctionID id, const std::vector<FPValue>& args = {})
    {
        FPValue result;
        EXPECT_EQ(CallTexMap(node_, id, result, args), FPS_OK);
        return result;
    }
    // The labels of the showing graph's presets, in map order.
    std::vector<std::u16string> Labels()
    {
        std::vector<std::u16string> labels;
        const FPValue result = Call(9);
        // A missing table counts as no presets, so callers get an empty vector.
        if (result.tstr_tab != nullptr) {
            for (const MSTR& label : *result.tstr_tab) {
                labels.push_back(label.str());
            }
        }
        return labels;
    }
    // The attribute turns off the sanitizer's vptr check in this function, which works on an
    // object of the plug-in's class.
    __attribute__((no_sanitize("vptr"))) std::u16string CurrentPreset()
    {
        return AsGraphNode(node_)->GetParamManager().GetSelection().currentPreset.str();
    }
    // A preset file of the presets; its path in the host's form.
    std::u16string WriteFile(const std::string& name, const Korvane::Vector<Korvane::PresetRecord>& presets)
    {
        std::ostringstream text;
        Korvane::writePresetListXml(text, presets);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(root_->Path() / name, std::ios::binary) << text.str();
        return HostForm(root_->Path() / name);
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
};

TEST_F(Presets, ALabelTakenGetsTheFirstFreeCounterAndTheCreatedPresetBecomesCurrent)
{
    Load();
    for (int i = 0; i < 3; ++i) {
        Call(29, {ScriptText(u"Wood")});
    }
    EXPECT_EQ(Labels(), (std::vector<std::u16string> {u"Base", u"Wood", u"Wood(1)", u"Wood(2)"}));
    EXPECT_EQ(CurrentPreset(), u"Wood(2)");

    // Imported presets are counted on from the labels there, and made
    // neither current nor applied.
    const std::u16string file =
        WriteFile("twice.qntprs", {Preset("pkg://other", "Base", "0.75"), Preset("pkg://other", "Base", "0.875")});
    // Both presets are taken although their url is foreign. "Base" exists, so the first becomes
    // "Base(1)"; that is then taken too, and the second becomes "Base(2)".
    Call(32, {ScriptText(file.c_str())});
    EXPECT_EQ(Labels(), (std::vector<std::u16string> {u"Base", u"Base(1)", u"Base(2)", u"Wood", u"Wood(1)", u"Wood(2)"}));
    EXPECT_EQ(CurrentPreset(), u"Wood(2)");
    EXPECT_EQ(Call(21, {ScriptText(u"level")}).f, 0.5f);

    // Files that cannot be read or hold no preset change nothing.
    std::ofstream(root_->Path() / "empty.qntprs");
    // One file doesn't exist, the other has zero bytes. Both imports still return FPS_OK, which
    // Call checks, and the six labels stay.
    for (const char* name : {"missing.qntprs", "empty.qntprs"}) {
        SCOPED_TRACE(name);
        const std::u16string path = HostForm(root_->Path() / name);
        Call(32, {ScriptText(path.c_str())});
        Call(33, {ScriptText(path.c_str())});
        EXPECT_EQ(Labels().size(), 6u);
    }
}

TEST_F(Presets, TheConnectorImportTakesThisPackagesPresetsInAnyLetterCaseAndReplacesThoseItHas)
{
    Load();
    Call(29, {ScriptText(u"Iron")});
    const std::u16string file = WriteFile(
        "connector.qntprs", {Preset("PKG://Wood", "Iron", "0.75"), Preset("pkg://wood2", "Copper", "0.5"),
                             Preset("pkg://woo", "Tin", "0.5"), Preset("pkg://wood", "Gold", "0.125")});
    Call(33, {ScriptText(file.c_str())});
    // Iron is replaced, not copied; presets of other urls are left out.
    EXPECT_EQ(Labels(), (std::vector<std::u16string> {u"Base", u"Gold", u"Iron"}));
    // Importing the same file again adds no "Gold(1)" or "Iron(1)", as function 32 would.
    Call(33, {ScriptText(file.c_str())});
    EXPECT_EQ(Labels(), (std::vector<std::u16string> {u"Base", u"Gold", u"Iron"}));
}

TEST_F(Presets, AnExportWritesTheListedPresetsInListOrderAndRemovingAllKeepsTheOtherGraphs)
{
    Load();
    for (const char16_t* label : {u"A", u"B"}) {
        Call(29, {ScriptText(label)});
    }
    const std::u16string path = HostForm(root_->Path() / "listed.qntprs");
    FPValue names;
    // B before A is the reverse of map order, so the file's order can only come from this list. X
    // names no preset and is skipped; "Base" isn't listed and stays out.
    names.Load(TYPE_TSTR_TAB_BR, std::vector<MSTR> {MSTR(u"B"), MSTR(u"X"), MSTR(u"A")});
    Call(35, {ScriptText(path.c_str()), names});
    std::ifstream in(root_->Path() / "listed.qntprs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Korvane::Vector<Korvane::PresetRecord> read;
    ASSERT_TRUE(Korvane::readPresetListXml(read, text.c_str()));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(std::string(read[0].label.c_str()), "B");
    EXPECT_EQ(std::string(read[1].label.c_str()), "A");
    EXPECT_EQ(std::string(read[0].packageUrl.c_str()), "pkg://wood");

    Call(30);
    EXPECT_TRUE(Labels().empty());
    // Function 9 lists only the showing graph, so Stone is looked up in the node's own store: a
    // map from package url to a map from label to preset.
    const auto& stored = AsGraphNode(node_)->GetParamManager().GetSelection().presets;
    const auto stone = stored.find(MSTR(u"pkg://stone"));
    ASSERT_NE(stone, stored.end());
    EXPECT_EQ(stone->second.size(), 1u);
    EXPECT_EQ(stone->second.count(MSTR(u"Base")), 1u);
}

} // namespace
