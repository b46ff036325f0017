// The graph texture map's editor opened through the host driver's material
// editor: one widget per input as the widget-choice table says, in pages per
// input group; widgets driven with QTest reach the input, the run-time block
// and a render; the pages grabbed into build/ui-screenshots/.
#include "input_package.h"
#include "material_editor.h"
#include "plugin_shutdown.h"
#include "staged_plugin.h"

#include "framework/model/input_instance_numerical.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/package_fixture.h"
#include "tests/support/widget_screenshot.h"

#include <host_controls.h>
#include <rollup_stack.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace PluginTest;
using Zel::Max::Nodes::GraphNode;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);

// Each SetUp calls this and the shutdown environment takes its address, so the tests and the final
// shutdown work on the same plug-in, started with the same settings text.
ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=512\nGlobalY=512\n"); }

// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests run. GoogleTest owns the object and calls its TearDown after
// the last test.
const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// The sanitizer's vptr check looks at an object's dynamic type on downcasts and member calls. It
// is switched off here and in the helpers below that call through the result. The cast itself
// checks nothing, so the node must have been created with kGraphNodeClass.
__attribute__((no_sanitize("vptr"))) GraphNode* AsGraphNode(BitmapTex* node) { return static_cast<GraphNode*>(node); }

// Searches the parameter manager's input map by identifier and returns its key, or null when no
// input matches. The overload further down shares the name but builds XML; the argument types
// choose between them.
__attribute__((no_sanitize("vptr"))) Korvane::InputInstanceBase* Input(BitmapTex* node, const char* id)
{
    for (const auto& [input, param] : AsGraphNode(node)->GetParamManager().GetInputParamMap().inputToParam) {
        if (std::string(input->desc()->identifier.c_str()) == id) {
            return input;
        }
    }
    return nullptr;
}
// An unknown identifier makes Input return null, and at() then fails the lookup instead of adding
// an entry for the null key.
__attribute__((no_sanitize("vptr"))) ParamID ParamOf(BitmapTex* node, const char* id)
{
    return AsGraphNode(node)->GetParamManager().GetInputParamMap().inputToParam.at(Input(node, id));
}
__attribute__((no_sanitize("vptr"))) IParamBlock2* Block(BitmapTex* node) { return AsGraphNode(node)->GetDynamicBlock(); }

// An input element with the attributes of its gui widget element.
std::string Input(const std::string& identifier, int uid, int type, const std::string& value, const std::string& widget,
                  const std::string& group, const std::string& widgetAttributes = "",
                  const std::string& visibleIf = "", const std::string& items = "")
{
    // The arguments are pasted in without escaping, so a value holding a double quote must arrive
    // already written as an entity, or it would end its attribute early. The items become children
    // of the guiwidget element.
    return "<input identifier=\"" + identifier + "\" uid=\"" + std::to_string(uid) + "\" type=\"" +
           std::to_string(type) + "\" default=\"" + value + "\" alteroutputs=\"100\"><inputgui label=\"" + identifier +
           "\" widget=\"" + widget + "\" group=\"" + group + "\" visibleif=\"" + visibleIf + "\"><guiwidget " +
           widgetAttributes + ">" + items + "</guiwidget></inputgui></input>";
}

// One input per row of the widget-choice table, in the groups "", "Shape"
// and "Tone"; "Tone" holds only inputs that "enable" shows, "Shape" one.
std::string TableInputs()
{
    // Written with entities because it lands inside a quoted attribute; once parsed it reads
    // input["enable"].
    const std::string shown = "input[&quot;enable&quot;]";
    // The type numbers can be checked against the widgets expected below: 0 to 3 are floats of one
    // to four components, 4 is an integer, 8 to 10 are integers of two to four, and 6 is a string.
    // The default 0.123 has one digit more than the slider of "level" can show, which the key test
    // relies on.
    return Input("level", 5, 0, "0.123", "slider", "", "min=\"0\" max=\"1\"") +
           Input("count", 20, 4, "3", "slider", "", "min=\"0\" max=\"10\"") +
           Input("choice", 21, 4, "1", "combobox", "", "",  "",
                 "<guicomboboxitem text=\"Zero\" value=\"0\"/><guicomboboxitem text=\"One\" value=\"1\"/>") +
           Input("enable", 22, 4, "1", "togglebutton", "") +
           Input("tint", 23, 2, "0.1,0.2,0.3", "color", "Shape", "min=\"0,0,0\" max=\"1,1,1\"") +
           Input("scale", 24, 2, "0.1,0.2,0.3", "slider", "Shape", "min=\"0,0,0\" max=\"1,1,1\"") +
           Input("steps", 25, 9, "1,2,3", "slider", "Shape", "min=\"0,0,0\" max=\"10,10,10\"") +
           Input("tint4", 26, 3, "0.1,0.2,0.3,1", "color", "Shape", "min=\"0,0,0,0\" max=\"1,1,1,1\"") +
           Input("weights", 27, 3, "0,0,0,0", "slider", "Shape", "min=\"0,0,0,0\" max=\"1,1,1,1\"", shown) +
           Input("corners", 28, 10, "0,0,0,0", "slider", "Shape", "min=\"0,0,0,0\" max=\"10,10,10,10\"") +
           Input("offset", 29, 1, "0,0", "slider", "Tone", "min=\"0,0\" max=\"1,1\"", shown) +
           Input("cells", 30, 8, "0,0", "slider", "Tone", "min=\"0,0\" max=\"10,10\"", shown) +
           Input("caption", 31, 6, "abc", "", "Tone", "", shown) +
           Input("$randomseed", 32, 4, "0", "slider", "", "min=\"0\" max=\"10000\"") +
           Input("$time", 33, 0, "0", "slider", "", "min=\"0\" max=\"100\"");
}

// The class names of the widgets of a page, in grid order.
std::vector<std::string> WidgetClasses(QWidget* page)
{
    std::vector<std::string> names;
    // The input widgets share this one object name. className() comes from the virtual
    // metaObject(), so it names the concrete widget class with its namespaces although the list is
    // typed as QWidget.
    for (QObject* child : page->findChildren<QWidget*>(QStringLiteral("DynamicParamRollup"))) {
        names.emplace_back(child->metaObject()->className());
    }
    return names;
}

// The input widgets of a page by grid row, read from the rollup's inner grid.
std::map<int, QWidget*> WidgetRows(QWidget* page)
{
    std::map<int, QWidget*> rows;
    // A page without this grid yields an empty map, which the row test rejects before it compares
    // rows.
    auto* grid = page->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    if (grid == nullptr) {
        return rows;
    }
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        // Spacers and nested layouts have no widget and are skipped. If two widgets share a row,
        // the later item replaces the earlier one; the map's ordering gives callers the rows in
        // ascending order.
        if (QWidget* widget = grid->itemAt(i)->widget()) {
            rows[row] = widget;
        }
    }
    return rows;
}

// True when every editor and button inside the input widget is hidden.
bool ControlsHidden(QWidget* widget)
{
    // Sliders, spin boxes and buttons have no common base below QWidget, hence three searches
    // gathered into one list. Labels are not looked at.
    auto controls = widget->findChildren<QAbstractSlider*>();
    std::vector<QWidget*> editors(controls.begin(), controls.end());
    for (QWidget* spin : widget->findChildren<QAbstractSpinBox*>()) {
        editors.push_back(spin);
    }
    for (QWidget* button : widget->findChildren<QAbstractButton*>()) {
        editors.push_back(button);
    }
    // all_of is true for an empty list, so a widget with no controls would otherwise count as
    // hidden. isHidden() reads the control's own flag and is not affected by a parent that has not
    // been shown yet.
    return !editors.empty() &&
           std::all_of(editors.begin(), editors.end(), [](const QWidget* editor) { return editor->isHidden(); });
}

// Gives each test its own folder, node and open editor, all built from one package with the inputs
// of TableInputs.
class InputEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("input_editor");
        node_ = CreateTexmap(kGraphNodeClass);
        GraphSpec spec;
        spec.groups = {"Shape", "Tone"};
        spec.inputs = TableInputs();
        const auto path = root_->Path() / "p.qntar";
        // The file has to be on disk before its path is set, because setting the parameter loads
        // the package. The block is asserted right after with no tasks pumped, so it must exist by
        // the time SetValue returns.
        PackageTest::WriteBytes(path, InputPackage({spec}));
        const std::u16string text = HostForm(path);
        static_cast<IParamBlock2*>(node_->GetReference(1))->SetValue(2, 0, text.c_str());
        ASSERT_NE(Block(node_), nullptr);
        // Opened last, once the graph's inputs and run-time block exist for the pages to show.
        editor_ = std::make_unique<MaxHost::MaterialEditor>(*node_);
    }
    void TearDown() override
    {
        // The editor was built on a reference to the node, so it goes first. Tasks still queued
        // then run while the node is alive, and only after that is the node deleted. The folder
        // outlasts both, as root_ is destroyed after TearDown.
        editor_.reset();
        Pump();
        node_->DeleteMe();
    }
    // Returns once no main-thread task is pending, including tasks queued by those it runs, or
    // gives up after thirty seconds.
    static void Pump()
    {
        HostControl::PumpMainThreadTasks([] { return HostControl::PendingMainThreadTaskCount() == 0; },
                                         std::chrono::seconds(30));
    }
    // The Qt page titled `title`, null when none.
    QWidget* Page(const std::u16string& title)
    {
        const RollupStack& stack = editor_->Stack();
        for (int i = 0; i < stack.NumPages(); ++i) {
            // The first page with the title wins. A null result can also mean that the page was
            // found but has no Qt widget.
            if (stack.PageAt(i).title.str() == title) {
                return stack.PageAt(i).widget.data();
            }
        }
        return nullptr;
    }

    std::unique_ptr<TempRoot> root_;
    BitmapTex* node_ = nullptr;
    std::unique_ptr<MaxHost::MaterialEditor> editor_;
};

// The expected order differs from that of TableInputs: "choice" is listed third but comes first,
// then the toggle "enable", then the sliders. Inputs with the same kind of widget keep their
// listed order: "level", "count", "$randomseed", "$time".
TEST_F(InputEditor, EveryGroupPageShowsOneWidgetPerInputAsTheChoiceTableSays)
{
    ASSERT_NE(editor_->Dialog(), nullptr);
    QWidget* main = Page(u"Wood");
    QWidget* shape = Page(u"Wood: Shape");
    QWidget* tone = Page(u"Wood: Tone");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(tone, nullptr);
    // Within a page the inputs come by gui widget code, highest first.
    const std::vector<std::string> mainWidgets = {"Zel::Max::UI::Widgets::ComboInputWidget",
                                                  "Zel::Max::UI::Widgets::BoolInputWidget",
                                                  "Zel::Max::UI::Widgets::FloatSliderWidget",
                                                  "Zel::Max::UI::Widgets::IntSliderWidget",
                                                  "Zel::Max::UI::Widgets::IntSliderWidget",
                                                  "Zel::Max::UI::Widgets::FloatSliderWidget"};
    EXPECT_EQ(WidgetClasses(main), mainWidgets);
    // "tint" and "tint4" share one colour widget class despite their three and four components,
    // while sliders have a class for each component type and count.
    const std::vector<std::string> shapeWidgets = {"Zel::Max::UI::Widgets::ColorInputWidget",
                                                   "Zel::Max::UI::Widgets::ColorInputWidget",
                                                   "Zel::Max::UI::Widgets::Float3SliderWidget",
                                                   "Zel::Max::UI::Widgets::Int3SliderWidget",
                                                   "Zel::Max::UI::Widgets::Float4SliderWidget",
                                                   "Zel::Max::UI::Widgets::Int4SliderWidget"};
    EXPECT_EQ(WidgetClasses(shape), shapeWidgets);
    // "caption" names no widget in the package, so its string widget follows from the input's
    // type, and it sorts after the sliders.
    const std::vector<std::string> toneWidgets = {"Zel::Max::UI::Widgets::Float2SliderWidget",
                                                  "Zel::Max::UI::Widgets::Int2SliderWidget",
                                                  "Zel::Max::UI::Widgets::StringInputWidget"};
    EXPECT_EQ(WidgetClasses(tone), toneWidgets);
    // The combo got the parameter manager's items.
    auto* combo = main->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // These are the "Zero" and "One" items given to "choice" in TableInputs.
    EXPECT_EQ(combo->count(), 2);

    // Each page of the plug-in grabbed: its labels and editors not blank,
    // its texts in order. The class's own input rollup is empty; the host's
    // texture coordinate pages are not the plug-in's.
    const std::map<std::u16string, QStringList> pageTexts = {
        {u"Quintaria Presets",
         {"Create Preset", "Import Preset", "Save Preset", "Export Selected Presets", "Remove All Presets",
          "Remove Selected Preset"}},
        {u"Quintaria Tweaks (Qt)", {}},
        {u"Wood", {"choice", "enable", "level", "count", "Random Seed", "Time"}},
        {u"Wood: Shape", {"tint", "tint4", "scale", "steps", "weights", "corners"}},
        {u"Wood: Tone", {"offset", "cells", "caption"}},
    };
    const RollupStack& stack = editor_->Stack();
    for (int i = 0; i < stack.NumPages(); ++i) {
        QWidget* page = stack.PageAt(i).widget.data();
        const std::u16string title = stack.PageAt(i).title.str();
        // Pages without a Qt widget and hidden pages have nothing to grab.
        if (page == nullptr || page->isHidden() || title == u"Coordinates" || title == u"Noise") {
            continue;
        }
        const auto texts = pageTexts.find(title);
        // A visible page whose title is not in the table fails here, so a page added to the
        // plug-in needs an entry with its texts, or an empty list if it has none.
        ASSERT_NE(texts, pageTexts.end()) << "page " << i << ": " << QString::fromStdU16String(title).toStdString();
        // This test never shows the editor, so the page is given its preferred size before it is
        // grabbed.
        page->adjustSize();
        TestSupport::GrabAndCheck(*page, "input_editor_page_" + std::to_string(i) + ".png", texts->second);
    }
}

TEST_F(InputEditor, PagesComeInGroupOrderWithTheirTitlesFlagsCategoryAndRowsFromTwo)
{
    const RollupStack& stack = editor_->Stack();
    std::vector<std::u16string> titles;
    for (int i = 0; i < stack.NumPages(); ++i) {
        titles.push_back(stack.PageAt(i).title.str());
    }
    // The graph's own page first, then its groups in the description's order;
    // the empty-named group's inputs sit on the graph's page.
    const auto wood = std::find(titles.begin(), titles.end(), u"Wood");
    ASSERT_NE(wood, titles.end());
    // Makes sure that the two pages after "Wood" exist, so the iterator steps below stay within
    // the vector.
    ASSERT_GE(titles.end() - wood, 3);
    EXPECT_EQ(*(wood + 1), u"Wood: Shape");
    EXPECT_EQ(*(wood + 2), u"Wood: Tone");
    for (auto page = wood; page != wood + 3; ++page) {
        // There is one title per page, so the distance from the start of the vector is the page's
        // index in the stack.
        const RollupStack::Page& entry = stack.PageAt(static_cast<int>(page - titles.begin()));
        EXPECT_EQ(entry.flags, 4000u);
        EXPECT_EQ(entry.category, 4000);
        // Rows start at 2 and leave no gap.
        const auto rows = WidgetRows(entry.widget.data());
        ASSERT_FALSE(rows.empty());
        // The map iterates by ascending row, so counting up from 2 catches a gap as well as a
        // wrong start: the six widgets of "Wood" must take rows 2 to 7, the three of "Wood: Tone"
        // rows 2 to 4.
        int expected = 2;
        for (const auto& [row, widget] : rows) {
            EXPECT_EQ(row, expected++) << widget->metaObject()->className();
        }
    }
    // The engine's own inputs get their fixed labels.
    QStringList labels;
    for (const QLabel* label : Page(u"Wood")->findChildren<QLabel*>()) {
        labels << label->text();
    }
    // The package labels these inputs with their identifiers, "$time" and "$randomseed", so
    // finding the fixed texts shows that they win over the package's label.
    EXPECT_TRUE(labels.contains(QStringLiteral("Time"))) << labels.join(u',').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Random Seed"))) << labels.join(u',').toStdString();
}

TEST_F(InputEditor, ASliderMovedByKeysReachesInputAndBlockAndAToggleHidesTheGroupItShows)
{
    QWidget* main = Page(u"Wood");
    ASSERT_NE(main, nullptr);
    auto* slider = main->findChild<QSlider*>(QStringLiteral("level"));
    // Found by type alone. "$time" has a float slider on this page too, so this relies on the row
    // of "level" coming first.
    auto* spin = main->findChild<QDoubleSpinBox*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(spin, nullptr);
    // One slider step is 0.01, so 0.123 lands on 12 and the spin box shows two decimals. The input
    // must still hold 0.123 below: opening the editor may not write the rounded value back.
    EXPECT_EQ(slider->value(), 12);
    EXPECT_EQ(spin->text(), QStringLiteral("0.12"));
    auto* level = dynamic_cast<Korvane::InputInstanceNumerical<float>*>(Input(node_, "level"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->value(), 0.123f);

    slider->setFocus();
    // Twenty-five presses of one step each take the slider from 12 to 37.
    for (int i = 12; i < 37; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
    }
    EXPECT_EQ(slider->value(), 37);
    // The comparison is exact, so the expected value is formed as the same kind of float product;
    // the literal 0.37f could differ in its last bit.
    EXPECT_EQ(level->value(), 37 * 0.01f);
    float inBlock = 0.0f;
    // GetValue narrows the interval it is handed, so it has to start as FOREVER.
    Interval valid = FOREVER;
    Block(node_)->GetValue(ParamOf(node_, "level"), 0, inBlock, valid);
    EXPECT_EQ(inBlock, 37 * 0.01f);

    // Unchecking "enable" hides the page of "Tone", whose inputs all read it.
    QWidget* tone = Page(u"Wood: Tone");
    ASSERT_NE(tone, nullptr);
    // isHidden() is used because the container has not been shown yet, and isVisible() would be
    // false for every page.
    EXPECT_FALSE(tone->isHidden());
    auto* toggle = main->findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    // Clicks land on laid-out widgets: the editor is shown.
    editor_->Stack().Container()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_->Stack().Container()));
    ASSERT_TRUE(toggle->isChecked());
    // "weights" on "Shape" reads it too; the page keeps its other inputs.
    QWidget* shape = Page(u"Wood: Shape");
    ASSERT_NE(shape, nullptr);
    const auto shapeRows = WidgetRows(shape);
    // Rows start at 2, so "tint", "tint4", "scale" and "steps" take 2 to 5 and "weights" is at 6.
    // The class check that follows catches a change in that order.
    QWidget* weights = shapeRows.at(6);
    ASSERT_STREQ(weights->metaObject()->className(), "Zel::Max::UI::Widgets::Float4SliderWidget");
    EXPECT_FALSE(ControlsHidden(weights));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    // Checked straight after the click with no tasks pumped, so the visibility conditions must be
    // evaluated while the click is handled.
    EXPECT_TRUE(tone->isHidden());
    EXPECT_TRUE(ControlsHidden(weights));
    EXPECT_FALSE(shape->isHidden());
    // Row 2 is "tint", which has no visibility condition.
    EXPECT_FALSE(ControlsHidden(shapeRows.at(2)));
    // The widget pointers taken before the first click are used again, so the toggle has to hide
    // and show the existing widgets, not rebuild the pages.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(tone->isHidden());
    EXPECT_FALSE(ControlsHidden(weights));
}

} // namespace
