// Two material editors open at once, through the host driver: each editor's
// master dialog made by the class descriptor holds the input rollup dialogs
// added to it, and the dialogs a node drops leave the master that holds
// them, whichever master the class descriptor made last.
#include "input_package.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "tests/plugin/package_fixture.h"

#include <host_controls.h>
#include <rollup_stack.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

__attribute__((no_sanitize("vptr"))) std::size_t RollupDialogCount(BitmapTex* node)
{
    return AsGraphNode(node)->GetRollupDialogs().size();
}

// The titles of the editor's Qt pages, in order.
std::vector<std::u16string> QtPageTitles(const RollupStack& editor)
{
    std::vector<std::u16string> titles;
    for (int i = 0; i < editor.NumPages(); ++i) {
        if (editor.PageAt(i).widget != nullptr) {
            titles.push_back(editor.PageAt(i).title.str());
        }
    }
    return titles;
}

bool Shows(const RollupStack& editor, const std::u16string& title)
{
    for (const std::u16string& shown : QtPageTitles(editor)) {
        if (shown == title) {
            return true;
        }
    }
    return false;
}

class SecondEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("second_editor");
    }
    void TearDown() override
    {
        HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                         std::chrono::seconds(30));
    }
    // A node holding a graph with the input groups "" and "B".
    BitmapTex* LoadedNode(const std::string& label)
    {
        GraphSpec spec;
        spec.label = label;
        spec.inputs = InputXml("level", 5, 0, "0.5", "slider") + InputXml("inB", 11, 0, "0", "slider", "B");
        spec.groups = {"B"};
        const auto path = root_->Path() / (label + ".qntar");
        PackageTest::WriteBytes(path, InputPackage({spec}));
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
        return node;
    }

    std::unique_ptr<TempRoot> root_;
};

TEST_F(SecondEditor, TheSameNodeOpenedInASecondEditorTakesItsRollupsOutOfTheFirstEditorsMaster)
{
    BitmapTex* node = LoadedNode("Wood");
    RollupStack first;
    ParamDlg* firstDialog = node->CreateParamDlg(nullptr, &first);
    ASSERT_NE(firstDialog, nullptr);
    EXPECT_TRUE(Shows(first, u"Wood: B"));
    EXPECT_EQ(RollupDialogCount(node), 2u);

    RollupStack second;
    ParamDlg* secondDialog = node->CreateParamDlg(nullptr, &second);
    ASSERT_NE(secondDialog, nullptr);
    EXPECT_TRUE(Shows(second, u"Wood"));
    EXPECT_TRUE(Shows(second, u"Wood: B"));
    EXPECT_FALSE(Shows(first, u"Wood: B"));
    EXPECT_EQ(RollupDialogCount(node), 2u);

    // The first editor goes on and closes: its master reaches only dialogs
    // it still holds.
    firstDialog->SetTime(10);
    firstDialog->ReloadDialog();
    firstDialog->DeleteThis();
    EXPECT_EQ(RollupDialogCount(node), 2u);
    EXPECT_TRUE(Shows(second, u"Wood: B"));

    // A reload rebuilds the rollups in the editor that shows the node.
    const std::u16string path = HostForm(root_->Path() / "Wood.qntar");
    static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, path.c_str());
    EXPECT_TRUE(Shows(second, u"Wood: B"));
    EXPECT_EQ(RollupDialogCount(node), 2u);
    secondDialog->DeleteThis();
    EXPECT_EQ(RollupDialogCount(node), 0u);
    node->DeleteMe();
}

TEST_F(SecondEditor, ANodeDeletedWhileAnOlderEditorShowsItLeavesThatEditorsMasterWithoutItsDialogs)
{
    BitmapTex* wood = LoadedNode("Wood");
    BitmapTex* stone = LoadedNode("Stone");
    RollupStack first;
    ParamDlg* firstDialog = wood->CreateParamDlg(nullptr, &first);
    RollupStack second;
    ParamDlg* secondDialog = stone->CreateParamDlg(nullptr, &second);
    EXPECT_TRUE(Shows(first, u"Wood: B"));
    EXPECT_TRUE(Shows(second, u"Stone: B"));

    wood->DeleteMe();
    firstDialog->DeleteThis();
    EXPECT_TRUE(Shows(second, u"Stone: B"));
    secondDialog->DeleteThis();
    stone->DeleteMe();
}

} // namespace
