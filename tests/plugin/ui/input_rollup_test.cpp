// The input rollup and the graph texture map around its widgets: rows of
// the rollup, the class descriptor's Qt panel and the pages the editor gets,
// widgets deleted before the node, inputs or block they point at, and
// screenshots of every scalar widget kind and of a rollup holding them.
#include "input_widget_fixture.h"

#include "plugin/ui/bool_input_widget.h"
#include "plugin/ui/float_slider_widget.h"
#include "plugin/ui/graph_input_rollup.h"
#include "plugin/ui/int_slider_widget.h"

#include "framework/model/input_instance_numerical.h"

#include <rollup_stack.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>

namespace {

using namespace Zel::Max::UI::Widgets;
using WidgetTest::InputWidgetFixture;

class InputRollupTest : public InputWidgetFixture {
protected:
    void SetUp() override
    {
        InputWidgetFixture::SetUp();
        graph_.number<float>("rough", NodeTest::kSlider, 0.25f, 0.0f, 1.0f);
        graph_.number<int>("count", NodeTest::kSlider, 3, 0, 10);
        graph_.number<int>("on", NodeTest::kToggle, 1, 0, 1);
        Load(graph_);
    }
};

TEST_F(InputRollupTest, WidgetsTakeRowsFromTwoInTheInnerGrid)
{
    GraphInputRollup rollup;
    EXPECT_EQ(rollup.objectName(), "DynamicParamRollup");
    auto* grid = rollup.findChild<QGridLayout*>("gridLayout");
    ASSERT_NE(grid, nullptr);
    rollup.AddInputWidget(Bind<FloatSliderWidget>("rough"));
    rollup.AddInputWidget(Bind<IntSliderWidget>("count"));
    EXPECT_EQ(rollup.NextRow(), 4);
    int row = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(widgets_[0].get()), &row, &column, &rows, &columns);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 1);
    EXPECT_EQ(columns, 2);
    grid->getItemPosition(grid->indexOf(widgets_[1].get()), &row, &column, &rows, &columns);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(widgets_[0]->parentWidget(), &rollup);
    for (auto& widget : widgets_) {
        widget.release(); // the rollup owns them now
    }
}

// Each scalar widget kind alone, then a rollup holding one of each.
TEST_F(InputRollupTest, ScreenshotsOfEveryScalarWidgetAndTheRollup)
{
    WidgetTest::GrabAndCheck(*Bind<FloatSliderWidget>("rough"), "float_slider_widget.png", {"Label of rough"});
    WidgetTest::GrabAndCheck(*Bind<IntSliderWidget>("count"), "int_slider_widget.png", {"Label of count"});
    WidgetTest::GrabAndCheck(*Bind<BoolInputWidget>("on"), "bool_input_widget.png", {"Label of on"});

    auto rollup = std::make_unique<GraphInputRollup>();
    for (auto& widget : widgets_) {
        rollup->AddInputWidget(widget.release());
    }
    widgets_.clear();
    rollup->resize(370, 200);
    WidgetTest::GrabAndCheck(*rollup, "graph_input_rollup.png", {"Label of rough", "Label of count", "Label of on"});
}

// The editor shows the node's run-time block as an empty input rollup
// titled "Quintaria Tweaks (Qt)"; the run-time descriptors of other
// packages that the class still holds add no page.
TEST_F(InputRollupTest, TheEditorGetsOneRollupForTheRunTimeBlock)
{
    ClassDesc2* classDesc = Zel::Max::Attributes::GetGraphNodeClassDesc();
    RollupStack stack;
    // A second node's block leaves its descriptor in the class as well.
    auto* other = static_cast<Zel::Max::Nodes::GraphNode*>(static_cast<Animatable*>(classDesc->Create(FALSE)));
    auto otherGraph = graph_.instance();
    otherGraph->setUserData(Animatable::GetHandleByAnim(other));
    other->GetGraphInstances().push_back(otherGraph);
    other->RebuildDynamicParamBlock();

    IAutoMParamDlg* master = classDesc->CreateParamDlgs(nullptr, &stack, node_);
    int tweaks = 0;
    for (int i = 0; i < stack.NumPages(); ++i) {
        if (stack.PageAt(i).title == MSTR(u"Quintaria Tweaks (Qt)")) {
            ++tweaks;
            EXPECT_NE(qobject_cast<GraphInputRollup*>(stack.PageAt(i).widget.data()), nullptr);
        }
    }
    EXPECT_EQ(tweaks, 1);
    master->DeleteThis();
    other->DeleteMe();

    MSTR title;
    int flags = 0, category = 0;
    IParamBlock2* params = node_->GetParamBlockByID(1);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(classDesc->CreateQtWidget(*node_, *params, 0, title, flags, category), nullptr);
}

// A dialog as the input rollups are: its page holds the widgets, its
// DeleteThis deletes the page and unregisters it from the node.
class WidgetPageDialog : public ParamDlg {
public:
    WidgetPageDialog(Zel::Max::Nodes::GraphNode* node, QWidget* page) : node_(node), page_(page) {}
    Class_ID ClassID() override { return Class_ID(0, 0); }
    void SetThing(ReferenceTarget*) override {}
    ReferenceTarget* GetThing() override { return nullptr; }
    void SetTime(TimeValue) override {}
    void ReloadDialog() override {}
    void ActivateDlg(BOOL) override {}
    void DeleteThis() override
    {
        delete page_.data();
        node_->UnregisterRollupDialog(this);
    }

private:
    Zel::Max::Nodes::GraphNode* node_;
    QPointer<QWidget> page_;
};

class StaleWidgetTest : public InputRollupTest {
protected:
    // A page of the node's three widgets, registered as an input rollup.
    QPointer<GraphInputRollup> OpenPage()
    {
        auto* rollup = new GraphInputRollup();
        rollup->AddInputWidget(Bind<FloatSliderWidget>("rough"));
        rollup->AddInputWidget(Bind<IntSliderWidget>("count"));
        rollup->AddInputWidget(Bind<BoolInputWidget>("on"));
        for (auto& widget : widgets_) {
            widget.release();
        }
        widgets_.clear();
        node_->RegisterRollupDialog(std::make_shared<WidgetPageDialog>(node_, rollup));
        return rollup;
    }
};

TEST_F(StaleWidgetTest, ADeletedNodeTakesItsWidgetsWithIt)
{
    QPointer<GraphInputRollup> page = OpenPage();
    EXPECT_EQ(node_->GetParamManager().GetInputWidgets().size(), 3u);
    node_->DeleteMe();
    node_ = nullptr;
    EXPECT_TRUE(page.isNull());
}

TEST_F(StaleWidgetTest, ARebuiltBlockAndAnUnloadRemoveTheWidgetsFirst)
{
    QPointer<GraphInputRollup> page = OpenPage();
    node_->RebuildDynamicParamBlock();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(node_->GetParamManager().GetInputWidgets().empty());
    EXPECT_TRUE(node_->GetRollupDialogs().empty());

    block_ = node_->GetDynamicBlock();
    page = OpenPage();
    node_->UnloadPackage();
    EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(node_->GetParamManager().GetInputWidgets().empty());
}

// Unchecking the toggle that a visibility condition reads hides the
// dependent widget's controls (the widget itself stays); checking it shows
// them again.
TEST_F(InputWidgetFixture, AToggleHidesTheControlsItsConditionReads)
{
    graph_.number<int>("show", NodeTest::kToggle, 1, 0, 1);
    graph_.number<float>("level", NodeTest::kSlider, 0.5f, 0.0f, 1.0f).visibleIf = "input.show == 1";
    Load(graph_);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* toggle = Bind<BoolInputWidget>("show");
    auto* level = Bind<FloatSliderWidget>("level");
    layout->addWidget(toggle);
    layout->addWidget(level);
    ShowActive(window);
    auto* box = toggle->findChild<QCheckBox*>("show");
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(level->findChild<QSlider*>("level")->isVisible());
    EXPECT_FALSE(level->findChild<QLabel*>("label")->isVisible());
    EXPECT_TRUE(level->isVisible());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(level->findChild<QSlider*>("level")->isVisible());
    EXPECT_TRUE(level->findChild<QToolButton*>("toolButton")->isVisible());
    for (auto& widget : widgets_) {
        widget.release(); // the window owns them
    }
    widgets_.clear();
}

} // namespace
