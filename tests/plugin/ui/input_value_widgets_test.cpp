// The colour, choice, text and vector input widgets bound, as the input
// rollups bind them, to a graph texture map made in the process that loaded
// a package written with the test kit: real Qt widgets, offscreen, driven as
// a user drives them (QTest clicks, keys and typed text) and as scripts
// drive them (the parameter manager's script road); the input, the controls
// and the run-time parameter block are read back after each step.
// Screenshots of each widget kind go to build/ui-screenshots/.
#include "../../platform/maxsdk/qt_test_app.h"
#include "../../support/widget_screenshot.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/input_instance_string.h"
#include "framework/model/output_instance.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/i_graph_node.h"
#include "plugin/ui/color_input_widget.h"
#include "plugin/ui/combo_input_widget.h"
#include "plugin/ui/float2_slider_widget.h"
#include "plugin/ui/float3_slider_widget.h"
#include "plugin/ui/float4_slider_widget.h"
#include "plugin/ui/int2_slider_widget.h"
#include "plugin/ui/int3_slider_widget.h"
#include "plugin/ui/int4_slider_widget.h"
#include "plugin/ui/string_input_widget.h"
#include "tests/plugin/input_widgets_fixture.h"
#include "tests/plugin/package_fixture.h"

#include <Qt/QMaxColorSwatch.h>
#include <control.h>
#include <iColorMan.h>
#include <host_controls.h>
#include <maxapi.h>
#include <maxscript.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace Zel::Max::UI::Widgets;
using Zel::Max::Commands::IGraphNode;
using Zel::Max::Nodes::GraphNode;

// Parameter ids of the fixture's inputs: input k has id k.
enum Param : ParamID {
    // Counts up from 0 to kCorners = 13 without gaps. Input() uses the id directly as an index
    // into the graph's inputs, so a new entry has to stand at the same place here as its input has
    // in the package.
    kChoice,
    kChoiceOff,
    kCaption,
    kTint,
    kTint3,
    kTintInt,
    kOffset,
    kScale,
    kWeights,
    kWeightsClamped,
    kCells,
    kSteps,
    kStepsClamped,
    kCorners,
};

// The widget grabbed to a PNG in the screenshot folder and checked (its
// labels and editors not blank, `texts` shown), and each of its sliders
// shows its handle.
void GrabAndCheck(QWidget& widget, const std::string& file, const QStringList& texts)
{
    TestSupport::GrabAndCheck(widget, file, texts);
    // Every slider draws its handle in the host's handle colour on its
    // background colour.
    auto rgb = [](int id) {
        // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the colour is taken
        // apart and put together again. Comparing the raw numbers would swap red and blue.
        const COLORREF c = GetColorManager()->GetColor(id, 0);
        return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
    };
    const QRgb handle = rgb(116);
    const QRgb background = rgb(113);
    // With equal colours the search below would succeed on a slider that draws its background
    // alone.
    EXPECT_NE(handle, background);
    for (QSlider* slider : widget.findChildren<QSlider*>()) {
        const QImage shown = slider->grab().toImage();
        // The set holds each distinct colour of the grabbed slider once. The match is exact, so at
        // least one pixel has to have precisely the host's handle colour and one the background
        // colour.
        QSet<QRgb> colours;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                colours.insert(shown.pixel(x, y));
            }
        }
        const bool found = colours.contains(handle) && colours.contains(background);
        EXPECT_TRUE(found) << file << ": " << slider->objectName().toStdString() << " shows no handle";
    }
}

// Arrays compare component by component with exact float equality. Expected values therefore have
// to come from the same literal or the same arithmetic as the stored ones.
template <std::size_t N>
using Floats = std::array<float, N>;

// Each test gets a fresh node with the package loaded and a window of bound widgets. A test acts
// on a control, a script function or the block, then compares three places that can differ: the
// input's raw value, what the controls show and the block's parameter.
class InputWidgets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first QWidget is constructed, so this comes
        // ahead of everything else.
        qtTestApp();
        GetCOREInterface()->SetTime(0);
        // Clears the listener text, because tests compare the whole output and a message left by
        // an earlier test would break them.
        ScriptEngineControl::Reset();
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process use the folder in turn, as TearDown removes it.
        root_ = std::filesystem::temp_directory_path() / ("input_value_widgets_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        PackageTest::WriteBytes(root_ / "gadgets.qntar", InputWidgetsTest::PackageBytes());
        // Create returns an untyped pointer. It is cast to Animatable first and from there to
        // GraphNode, so that the compiler can adjust the address between base and derived class.
        node_ = static_cast<GraphNode*>(
            static_cast<Animatable*>(Zel::Max::Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        ASSERT_NE(node_, nullptr);
        ASSERT_TRUE(node_->LoadPackage(MaxSDK::Util::Path(MSTR((root_ / "gadgets.qntar").u16string())), false, false,
                                       nullptr, nullptr));
        ASSERT_NE(Graph(), nullptr);
        Open();
    }
    void TearDown() override
    {
        // The widgets point at the node's inputs and block, so they go before the node does.
        Close();
        node_->DeleteMe();
        std::filesystem::remove_all(root_);
        GetCOREInterface()->SetTime(0);
    }

    // Every input's widget, bound as the rollups bind them, in one window
    // that is shown and active (so that clicks give focus).
    void Open()
    {
        // A new window replaces the one before. Tests that call Open again call Close first, so
        // that `widgets_` holds no pointers into the old window.
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        Make<ComboInputWidget>(kChoice);
        Make<ComboInputWidget>(kChoiceOff);
        Make<StringInputWidget>(kCaption);
        Make<ColorInputWidget>(kTint);
        Make<ColorInputWidget>(kTint3);
        Make<ColorInputWidget>(kTintInt);
        Make<Float2SliderWidget>(kOffset);
        Make<Float3SliderWidget>(kScale);
        Make<Float4SliderWidget>(kWeights);
        Make<Float4SliderWidget>(kWeightsClamped);
        Make<Int2SliderWidget>(kCells);
        Make<Int3SliderWidget>(kSteps);
        Make<Int3SliderWidget>(kStepsClamped);
        Make<Int4SliderWidget>(kCorners);
        // The map is sorted by id, so the widgets stand in the window in the order of the enum,
        // whatever the order of the Make calls. Adding them to the layout makes the window their
        // parent and owner.
        for (auto& [id, widget] : widgets_) {
            layout->addWidget(widget);
        }
        window_->show();
        QApplication::setActiveWindow(window_.get());
        // Keyboard focus is given only inside an active window; the tests that type or check focus
        // depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void Close()
    {
        // The map holds plain pointers and the window owns the widgets, so clearing the map
        // deletes nothing. Resetting the window afterwards deletes them all.
        widgets_.clear();
        window_.reset();
    }
    template <class W>
    void Make(ParamID id)
    {
        auto* widget = new W();
        // Decided at compile time, so the other widget classes need no SetItems. The items go in
        // before the input is bound, because binding selects the item that has the input's value.
        if constexpr (std::is_same_v<W, ComboInputWidget>) {
            if (const auto* items = node_->GetParamManager().FindComboItems(id)) {
                widget->SetItems(*items);
            }
        }
        widget->SetParamBlock(node_->GetDynamicBlock(), id);
        widget->BindInput(Input(id));
        // Registration puts the widget within reach of the parameter manager, whose
        // NotifyInputWidgets refreshes the widgets at a given time. A widget made after Close has
        // no parent, and the test that makes it has to delete it.
        node_->GetParamManager().AddInputWidget(widget);
        widgets_[id] = widget;
    }

    Korvane::GraphInstance* Graph() const { return node_->GetCurrentGraphInstance(); }
    // The id is used as an index without a range check, so it has to be one of the Param values.
    Korvane::InputInstanceBase* Input(ParamID id) const { return Graph()->inputs()[static_cast<std::size_t>(id)]; }
    // The input's components, exactly as held.
    template <class T, std::size_t N>
    std::array<T, N> Value(ParamID id) const
    {
        // Only for numerical inputs; kCaption is a string input and is read with Text(). The size
        // check ties the template arguments to the input: Value<float, 3> expects 12 raw bytes,
        // Value<int, 2> expects 8.
        auto* numerical = static_cast<Korvane::InputInstanceNumericalBase*>(Input(id));
        std::array<T, N> out {};
        EXPECT_EQ(numerical->rawSize(), sizeof out);
        std::memcpy(out.data(), numerical->rawValue(), sizeof out);
        return out;
    }
    int IntValue(ParamID id) const { return Value<int, 1>(id)[0]; }
    std::string Text(ParamID id) const
    {
        // Valid for the string input only. The copy is made from pointer and length, so it does
        // not depend on a terminating zero.
        const auto& text = static_cast<Korvane::InputInstanceString*>(Input(id))->text();
        return std::string(text.data(), text.size());
    }
    // Looks at the first output alone, the same one that ArmRenderCheck marks and Rendered reads.
    bool OutputDirty() const { return Graph()->outputs().front()->dirty(); }

    // Render requests: the render service takes the output's dirty flag when
    // it enqueues the graph. Arm marks the output dirty with nothing
    // running; Rendered lets the requests still pending go out and says
    // whether one took the flag since.
    void ArmRenderCheck()
    {
        // Lets a running render end, sends out what is pending and waits for that as well. Only
        // then is the flag set; otherwise an older request could take it, and Rendered would
        // report a render the test did not cause.
        Zel::Max::GetRenderer().waitUntilIdle();
        Zel::Max::RenderPendingGraphs();
        Zel::Max::GetRenderer().waitUntilIdle();
        Graph()->outputs().front()->setDirty(true);
    }
    // True once a request has taken the flag. The flag then stays down, so a second check in the
    // same test has to call ArmRenderCheck again first.
    bool Rendered() const
    {
        Zel::Max::GetRenderer().waitUntilIdle();
        Zel::Max::RenderPendingGraphs();
        return !Graph()->outputs().front()->dirty();
    }

    IParamBlock2* Block() const { return node_->GetDynamicBlock(); }
    template <class P>
    P BlockValue(ParamID id, TimeValue t = 0) const
    {
        // The value starts zeroed. The interval starts as FOREVER because GetValue narrows the
        // validity it is handed rather than setting it from nothing.
        P value {};
        Interval valid = FOREVER;
        Block()->GetValue(id, t, value, valid);
        return value;
    }

    // at() throws for an id without a widget, as is the case for all ids after Close.
    QWidget* Widget(ParamID id) const { return widgets_.at(id); }
    // QWidget and BaseInputController are unrelated bases of the input widgets, so only a
    // dynamic_cast can cross from one to the other. It gives null for a widget that is no
    // controller.
    BaseInputController* Controller(ParamID id) const { return dynamic_cast<BaseInputController*>(widgets_.at(id)); }
    template <class T>
    static QList<T*> Controls(QWidget* widget)
    {
        // Searching direct children leaves out the parts inside a control, such as a spin box's
        // own line edit. The list follows the order in which the children were added, which is why
        // the tests can use index 0 for X, 1 for Y and so on.
        return widget->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // A function of the node's script interface IQuintariaTexMap called
    // through its dispatcher as a script calls it: the arguments in order,
    // the identifier last.
    FPValue Call(FunctionID id, std::vector<FPValue> args, const char16_t* identifier)
    {
        auto* texMap = static_cast<FPInterface*>(node_->GetInterface(IQUINTARIATEXMAP_INTERFACE_ID));
        EXPECT_NE(texMap, nullptr);
        FPParams params;
        // The argument list is positional: a setter sends the value and then the identifier, a
        // getter the identifier alone.
        for (const FPValue& arg : args) {
            params.params.append(arg);
        }
        FPValue name;
        name.Load(TYPE_TSTR_BR, identifier);
        params.params.append(name);
        FPValue result;
        // FPS_OK says only that the function was found and run. Refusing a value does not show
        // here: the choice test sends 5, still gets FPS_OK, and finds the complaint in the
        // listener.
        EXPECT_EQ(texMap->Invoke(id, result, &params), FPS_OK);
        return result;
    }
    template <class T>
    void CallSetter(FunctionID id, ParamType2 type, const T& value, const char16_t* identifier)
    {
        // `type` tells Load how to read the value, so the two have to fit: TYPE_INT with an int,
        // TYPE_POINT2_BR with a Point2.
        FPValue arg;
        arg.Load(type, value);
        Call(id, {arg}, identifier);
    }
    FPValue CallGetter(FunctionID id, const char16_t* identifier) { return Call(id, {}, identifier); }

    std::filesystem::path root_;
    // A host object, ended with DeleteMe in TearDown and therefore not held in a smart pointer.
    GraphNode* node_ = nullptr;
    std::unique_ptr<QWidget> window_;
    // Children of the window.
    std::map<ParamID, QWidget*> widgets_;
};

// Focuses a spin box, replaces its text by typing and presses Return.
void Enter(QAbstractSpinBox* spin, const QString& text)
{
    spin->setFocus();
    // With the old text selected, the first key typed replaces it. Return then ends the edit,
    // which is when the tests expect the value to be taken over.
    spin->selectAll();
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// ---- Choice --------------------------------------------------------------

TEST_F(InputWidgets, ChoiceBindsToTheItemOfItsValueAndAValueNoItemHasStaysUntouched)
{
    // value(0) gives null for an empty list, so a missing control is caught by the assertion below
    // instead of an invalid index.
    auto* combo = Controls<QComboBox>(Widget(kChoice)).value(0);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("One"));
    EXPECT_EQ(combo->toolTip(), QStringLiteral("About choice"));
    EXPECT_EQ(IntValue(kChoice), 1);

    // Value 7 while the items are 2 and 3: no selection, and binding neither
    // changed the input nor marked the output dirty.
    auto* off = Controls<QComboBox>(Widget(kChoiceOff)).value(0);
    ASSERT_NE(off, nullptr);
    // -1 is Qt's index for no selection.
    EXPECT_EQ(off->currentIndex(), -1);
    EXPECT_EQ(IntValue(kChoiceOff), 7);
    EXPECT_FALSE(OutputDirty());
}

TEST_F(InputWidgets, BindingAChoiceWhoseValueNoItemHasMarksNothingAndAsksNoRender)
{
    // Without the fixture's own widgets, the binding below is the only event between arming and
    // checking.
    Close();
    ArmRenderCheck();
    Make<ComboInputWidget>(kChoiceOff);
    EXPECT_EQ(IntValue(kChoiceOff), 7);
    EXPECT_EQ(Controls<QComboBox>(Widget(kChoiceOff)).value(0)->currentIndex(), -1);
    EXPECT_FALSE(Rendered());
    // This widget was made after Close and belongs to no window, so the test deletes it and takes
    // the stale pointer out of the map.
    delete Widget(kChoiceOff);
    widgets_.erase(kChoiceOff);
}

TEST_F(InputWidgets, ChoiceByKeysSetsTheInputAndAsksARenderButLeavesTheBlock)
{
    auto* combo = Controls<QComboBox>(Widget(kChoice)).value(0);
    ASSERT_NE(combo, nullptr);
    const int blockBefore = BlockValue<int>(kChoice);
    ArmRenderCheck();
    combo->setFocus();
    // Up moves from item 1 to item 0, whose value is 0.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(IntValue(kChoice), 0);
    EXPECT_TRUE(Rendered());
    // The choice widget writes to the input alone, unlike the colour and vector widgets, which
    // also update the block.
    EXPECT_EQ(BlockValue<int>(kChoice), blockBefore);

    // Reset: back to the default item and value.
    ArmRenderCheck();
    QTest::mouseClick(Controls<QToolButton>(Widget(kChoice)).value(0), Qt::LeftButton);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(IntValue(kChoice), 1);
    EXPECT_TRUE(Rendered());
}

TEST_F(InputWidgets, ChoiceFromAScriptOutsideTheItemsIsReportedOnceAndChangesNothing)
{
    auto* combo = Controls<QComboBox>(Widget(kChoice)).value(0);
    const int blockBefore = BlockValue<int>(kChoice);
    // The items have the values 0 and 1, so 5 matches neither.
    CallSetter(IGraphNode::kSetInputComboSelection, TYPE_INT, 5, u"choice");
    // The whole listener text is compared, so a second report of the same value would fail here as
    // well.
    EXPECT_EQ(ScriptEngineControl::ListenerOutput().str(),
        u"Attempted to set combobox property: choice to a value out of its range.\n");
    EXPECT_EQ(IntValue(kChoice), 1);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_FALSE(OutputDirty());

    // The same function with a value that does exist, showing that the refusal above came from the
    // value and not from the way of calling.
    ArmRenderCheck();
    CallSetter(IGraphNode::kSetInputComboSelection, TYPE_INT, 0, u"choice");
    EXPECT_EQ(IntValue(kChoice), 0);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(CallGetter(IGraphNode::kGetInputComboSelection, u"choice").i, 0);
    EXPECT_TRUE(Rendered());
    // The choice widget keeps the block out of it.
    EXPECT_EQ(BlockValue<int>(kChoice), blockBefore);
}

// ---- Text ----------------------------------------------------------------

TEST_F(InputWidgets, TypingStoresEachTextAndAsksARenderPerKeyWithHostShortcutsOff)
{
    auto* field = Controls<QTextEdit>(Widget(kCaption)).value(0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toolTip(), QStringLiteral("About caption"));
    std::vector<std::string> stored;
    // Qt runs the slots of a signal in the order they were connected. This one comes after the
    // widget's own handler, so the input already holds the new text when it is recorded.
    QObject::connect(field, &QTextEdit::textChanged, [&] { stored.push_back(Text(kCaption)); });
    ArmRenderCheck();
    // A text edit takes mouse events on its viewport, not on its outer frame.
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    // While the field has the focus, the host's shortcuts are off, so that a plain letter is typed
    // instead of starting a command.
    EXPECT_FALSE(HostControl::AcceleratorsEnabled());
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_TRUE(Rendered());
    ArmRenderCheck();
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_TRUE(Rendered());
    // One entry per key: the text is stored at once and does not wait for the field to lose focus.
    EXPECT_EQ(stored, (std::vector<std::string> { "a", "ab" }));
    field->clearFocus();
    EXPECT_TRUE(HostControl::AcceleratorsEnabled());
}

TEST_F(InputWidgets, ScriptTextOutsideAsciiArrivesWholeWithAndWithoutTheWidget)
{
    auto* field = Controls<QTextEdit>(Widget(kCaption)).value(0);
    CallSetter(IGraphNode::kSetInputString, TYPE_TSTR_BR, u"caf\u00e9 \u20ac", u"caption");
    // The input holds UTF-8 while scripts pass UTF-16. The é becomes two bytes and the € three, so
    // six characters arrive as nine bytes; a conversion that cut at the character count would lose
    // the end.
    EXPECT_EQ(Text(kCaption), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(field->toPlainText(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    const FPValue back = CallGetter(IGraphNode::kGetInputString, u"caption");
    ASSERT_NE(back.tstr, nullptr);
    EXPECT_EQ(back.tstr->str(), u"caf\u00e9 \u20ac");

    // Without the editor the block's accessor hands the text to the input.
    Close();
    // With the widget gone, nothing but the block's own road can deliver this text.
    Block()->SetValue(kCaption, 0, u"na\u00efve");
    EXPECT_EQ(Text(kCaption), "na\xc3\xafve");
}

// ---- Colour --------------------------------------------------------------

TEST_F(InputWidgets, SwatchClickSetsTheInputWithAlphaOneAndTheSwatchColourInTheBlock)
{
    auto* swatch = Widget(kTint)->findChild<MaxSDK::QMaxColorSwatch*>();
    ASSERT_NE(swatch, nullptr);
    // Binding shows the colour, alpha included, and leaves the input as it
    // was.
    EXPECT_EQ(swatch->value(), AColor(0.25f, 0.5f, 0.75f, 0.5f));
    EXPECT_EQ((Value<float, 4>(kTint)), (Floats<4> {0.25f, 0.5f, 0.75f, 0.5f}));
    EXPECT_EQ(swatch->toolTip(), QStringLiteral("About tint"));
    // The alpha of 0.3 is there to be dropped: the expectations below show that a pick in the
    // swatch stores alpha 1 whatever the picker returns.
    HostControl::SetColorPickerAnswer(AColor(0.9f, 0.8f, 0.7f, 0.3f));
    ArmRenderCheck();
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ((Value<float, 4>(kTint)), (Floats<4> { 0.9f, 0.8f, 0.7f, 1.0f }));
    EXPECT_EQ(swatch->value(), AColor(0.9f, 0.8f, 0.7f, 1.0f));
    EXPECT_EQ(BlockValue<AColor>(kTint), swatch->value());
    EXPECT_TRUE(Rendered());

    // Reset: the default goes to the swatch, the input and the block with
    // its alpha; the block's change comes back as a refresh, which hands a
    // four-component input the block's colour whole.
    QTest::mouseClick(Controls<QToolButton>(Widget(kTint)).value(0), Qt::LeftButton);
    EXPECT_EQ(BlockValue<AColor>(kTint), AColor(0.25f, 0.5f, 0.75f, 0.5f));
    EXPECT_EQ((Value<float, 4>(kTint)), (Floats<4> { 0.25f, 0.5f, 0.75f, 0.5f }));
    EXPECT_EQ(swatch->value(), AColor(0.25f, 0.5f, 0.75f, 0.5f));
}

TEST_F(InputWidgets, SetInputColorFromAScriptUpdatesInputSwatchAndBlock)
{
    auto* swatch = Widget(kTint3)->findChild<MaxSDK::QMaxColorSwatch*>();
    ASSERT_NE(swatch, nullptr);
    ArmRenderCheck();
    // A script colour has three components. The input takes exactly these, while the swatch and
    // the block, which hold four, are filled up with alpha 1.
    CallSetter(IGraphNode::kSetInputColor, TYPE_COLOR, Color(0.6f, 0.4f, 0.2f), u"tint3");
    EXPECT_EQ((Value<float, 3>(kTint3)), (Floats<3> { 0.6f, 0.4f, 0.2f }));
    EXPECT_EQ(swatch->value(), AColor(0.6f, 0.4f, 0.2f, 1.0f));
    EXPECT_EQ(BlockValue<AColor>(kTint3), AColor(0.6f, 0.4f, 0.2f, 1.0f));
    const FPValue back = CallGetter(IGraphNode::kGetInputColor, u"tint3");
    ASSERT_NE(back.clr, nullptr);
    EXPECT_EQ(*back.clr, Color(0.6f, 0.4f, 0.2f));
    EXPECT_TRUE(Rendered());

    // Reset: the default in all three.
    QTest::mouseClick(Controls<QToolButton>(Widget(kTint3)).value(0), Qt::LeftButton);
    EXPECT_EQ((Value<float, 3>(kTint3)), (Floats<3> { 0.1f, 0.2f, 0.3f }));
    EXPECT_EQ(swatch->value(), AColor(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(BlockValue<AColor>(kTint3), AColor(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(InputWidgets, AColourParameterWithAlphaReachesAFourComponentInputWhole)
{
    // With the editor closed a block change reaches the input through the
    // parameter manager, which reads the colour parameter with its alpha.
    Close();
    // The alpha of 0.3 survives on this road, whereas a click on the swatch replaces it with 1.
    Block()->SetValue(kTint, 0, AColor(0.9f, 0.8f, 0.7f, 0.3f));
    EXPECT_EQ((Value<float, 4>(kTint)), (Floats<4> { 0.9f, 0.8f, 0.7f, 0.3f }));

    // A script value: an FRGBA carries alpha, a colour has none and gives 1.
    struct Row {
        const char* name;
        FPValue value;
        Floats<4> input;
    };
    Row rows[2];
    rows[0].name = "FRGBA";
    // The type tag decides about alpha, so each row loads its value under its own tag.
    rows[0].value.Load(TYPE_FRGBA, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    rows[0].input = { 0.1f, 0.2f, 0.3f, 0.4f };
    rows[1].name = "colour";
    rows[1].value.Load(TYPE_COLOR, Color(0.5f, 0.6f, 0.7f));
    rows[1].input = { 0.5f, 0.6f, 0.7f, 1.0f };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Called directly on the input, with neither a widget nor the block taking part, so the
        // result shows the conversion alone.
        Zel::Max::Nodes::GraphNodeParamManager::ApplyFPValueToInput(Input(kTint), row.value);
        EXPECT_EQ((Value<float, 4>(kTint)), row.input);
    }
}

TEST_F(InputWidgets, ColourRefreshShowsAndAppliesTheAnimatedColour)
{
    auto* swatch = Widget(kTint3)->findChild<MaxSDK::QMaxColorSwatch*>();
    Control* control = NewDefaultFRGBAController();
    // From here on the controller supplies the parameter's value, and the two keys set below
    // define it.
    Block()->SetControllerByID(kTint3, 0, control, false);
    AColor first(0.0f, 0.0f, 0.0f, 1.0f);
    AColor last(1.0f, 0.5f, 0.25f, 1.0f);
    control->SetValue(0, &first);
    control->SetValue(100, &last);
    // Time 50 lies halfway between the keys at 0 and 100, so each component is the mean of both:
    // (0 + 0.5) / 2 = 0.25 for green and (0 + 0.25) / 2 = 0.125 for blue.
    node_->GetParamManager().NotifyInputWidgets(50);
    EXPECT_EQ(swatch->value(), AColor(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_EQ((Value<float, 3>(kTint3)), (Floats<3> { 0.5f, 0.25f, 0.125f }));
    EXPECT_EQ(control->NumKeys(), 2); // the refresh wrote nothing
}

// ---- Float vectors -------------------------------------------------------

TEST_F(InputWidgets, Float3BindsInHundredthsAndTwoDecimalsAndWritesNothing)
{
    QWidget* widget = Widget(kScale);
    const auto sliders = Controls<QSlider>(widget);
    const auto spins = Controls<QDoubleSpinBox>(widget);
    ASSERT_EQ(sliders.size(), 3);
    ASSERT_EQ(spins.size(), 3);
    // Slider positions are hundredths cut to a whole number: 0.123 × 100 = 12.3 gives 12. The
    // third value, 2.0, would be 200 and stops at the maximum of 100.
    EXPECT_EQ(sliders[0]->value(), 12);
    EXPECT_EQ(sliders[1]->value(), 50);
    EXPECT_EQ(sliders[2]->value(), 100); // at the end of its range
    EXPECT_EQ(spins[0]->text(), QStringLiteral("0.12"));
    EXPECT_EQ(spins[1]->text(), QStringLiteral("0.50"));
    EXPECT_EQ(spins[2]->text(), QStringLiteral("2.00"));
    EXPECT_EQ(spins[0]->objectName(), QStringLiteral("scale"));
    EXPECT_EQ(sliders[2]->toolTip(), QStringLiteral("About scale"));
    // The controls show 0.12 and a slider at its end, yet the input keeps 0.123 and 2.0. Binding
    // must not feed the rounded or limited display back.
    EXPECT_EQ((Value<float, 3>(kScale)), (Floats<3> { 0.123f, 0.5f, 2.0f }));
    EXPECT_FALSE(OutputDirty());
    // Nothing reached the block: a controller installed now takes no key
    // when the editor binds the widgets again.
    Control* control = NewDefaultPoint3Controller();
    Block()->SetControllerByID(kScale, 0, control, true);
    Close();
    Open();
    // A second key would mean that binding the widgets had written to the block.
    EXPECT_EQ(control->NumKeys(), 1);
}

TEST_F(InputWidgets, Float2SliderStoresThePositionTimesAHundredth)
{
    auto* x = Controls<QSlider>(Widget(kOffset)).value(0);
    ArmRenderCheck();
    x->setValue(30);
    // As a float, 30 × 0.01f comes out just below 0.3f. The expected value is therefore computed
    // in the same way as the stored one; the literal 0.3f would not compare equal.
    const float expected = 30 * 0.01f;
    EXPECT_NE(expected, 0.3f);
    EXPECT_EQ((Value<float, 2>(kOffset)), (Floats<2> { expected, 0.0f }));
    EXPECT_EQ(BlockValue<Point2>(kOffset), Point2(expected, 0.0f));
    EXPECT_EQ(Controls<QDoubleSpinBox>(Widget(kOffset))[0]->text(), QStringLiteral("0.30"));
    EXPECT_TRUE(Rendered());
    // The block's change came back through the widget's refresh, which
    // leaves the slider where it was moved (30 × 0.01f × 100 truncates to 29).
    EXPECT_EQ(x->value(), 30);
}

TEST_F(InputWidgets, Float4SpinEntriesWidenOneSliderOrAreClamped)
{
    QWidget* widget = Widget(kWeights);
    const auto sliders = Controls<QSlider>(widget);
    const auto spins = Controls<QDoubleSpinBox>(widget);
    // 3 lies beyond the slider's usual end of 1.00, so the maximum grows to 3 × 100 = 300 for this
    // component only.
    Enter(spins[3], QStringLiteral("3"));
    EXPECT_EQ(sliders[3]->maximum(), 300);
    EXPECT_EQ(sliders[3]->value(), 300);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(sliders[c]->maximum(), 100);
        EXPECT_EQ(sliders[c]->minimum(), 0);
    }
    EXPECT_EQ((Value<float, 4>(kWeights))[3], 3.0f);
    Enter(spins[3], QStringLiteral("0.5"));
    // The widening is not kept: an entry within the normal range brings the maximum back to 100.
    EXPECT_EQ(sliders[3]->maximum(), 100);
    EXPECT_EQ(sliders[3]->value(), 50);

    // Clamp on: -1 in Z gives 0 in the spin box, the input and the block.
    const auto clamped = Controls<QDoubleSpinBox>(Widget(kWeightsClamped));
    Enter(clamped[2], QStringLiteral("-1"));
    EXPECT_EQ(clamped[2]->text(), QStringLiteral("0.00"));
    EXPECT_EQ((Value<float, 4>(kWeightsClamped)), (Floats<4> { 0.5f, 0.5f, 0.0f, 0.5f }));
    EXPECT_EQ(BlockValue<Point4>(kWeightsClamped), Point4(0.5f, 0.5f, 0.0f, 0.5f));
}

TEST_F(InputWidgets, Float2ResetAndUneditedSpinBoxesKeepTheInputsOtherComponents)
{
    QWidget* widget = Widget(kOffset);
    const auto spins = Controls<QDoubleSpinBox>(widget);
    // The block's value reaches the input through the widget's refresh.
    Block()->SetValue(kOffset, 0, Point2(0.456f, 0.7f));
    // Setting the block reaches the input at full precision; only the spin box rounds, showing
    // 0.456 as 0.46.
    EXPECT_EQ((Value<float, 2>(kOffset)), (Floats<2> { 0.456f, 0.7f }));
    EXPECT_EQ(spins[0]->text(), QStringLiteral("0.46"));

    // Leaving X without an edit keeps 0.456, not the 0.46 it shows.
    spins[0]->setFocus();
    QTest::keyClick(spins[0], Qt::Key_Return);
    EXPECT_EQ((Value<float, 2>(kOffset)), (Floats<2> { 0.456f, 0.7f }));

    // Reset of Y: X keeps the input's 0.456.
    ArmRenderCheck();
    // There is one reset button per component, in the order of the components, so index 1 belongs
    // to Y.
    QTest::mouseClick(Controls<QToolButton>(widget).value(1), Qt::LeftButton);
    EXPECT_EQ((Value<float, 2>(kOffset)), (Floats<2> { 0.456f, 0.0f }));
    EXPECT_EQ(BlockValue<Point2>(kOffset), Point2(0.456f, 0.0f));
    EXPECT_EQ(spins[0]->text(), QStringLiteral("0.46")); // untouched
    EXPECT_EQ(spins[1]->text(), QStringLiteral("0.00"));
    EXPECT_EQ(Controls<QSlider>(widget)[1]->value(), 0);
    EXPECT_TRUE(Rendered());
}

TEST_F(InputWidgets, SetInputVec4FromAScriptReachesInputControlsAndBlock)
{
    QWidget* widget = Widget(kWeights);
    // 2.5 and -0.5 lie outside the slider range of 0 to 1 on purpose. Without the clamp flag, the
    // input, the block and the spin boxes take them as they are, and only the sliders stop at
    // their ends.
    CallSetter(IGraphNode::kSetInputVec4, TYPE_POINT4_BR, Point4(0.1f, 0.25f, 2.5f, -0.5f), u"weights");
    EXPECT_EQ((Value<float, 4>(kWeights)), (Floats<4> { 0.1f, 0.25f, 2.5f, -0.5f }));
    EXPECT_EQ(BlockValue<Point4>(kWeights), Point4(0.1f, 0.25f, 2.5f, -0.5f));
    const FPValue back = CallGetter(IGraphNode::kGetInputVec4, u"weights");
    ASSERT_NE(back.p4, nullptr);
    EXPECT_EQ(*back.p4, Point4(0.1f, 0.25f, 2.5f, -0.5f));
    const auto sliders = Controls<QSlider>(widget);
    const auto spins = Controls<QDoubleSpinBox>(widget);
    const int positions[] = { 10, 25, 100, 0 }; // the last two at the ends of 0..100
    const char* texts[] = { "0.10", "0.25", "2.50", "-0.50" };
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(sliders[c]->value(), positions[c]) << c;
        EXPECT_EQ(spins[c]->text(), QLatin1String(texts[c])) << c;
    }

    // setInputVec2 does the same for a float2 input.
    CallSetter(IGraphNode::kSetInputVec2, TYPE_POINT2_BR, Point2(0.75f, 0.5f), u"offset");
    EXPECT_EQ((Value<float, 2>(kOffset)), (Floats<2> { 0.75f, 0.5f }));
    EXPECT_EQ(BlockValue<Point2>(kOffset), Point2(0.75f, 0.5f));
    const auto offsetSliders = Controls<QSlider>(Widget(kOffset));
    const auto offsetSpins = Controls<QDoubleSpinBox>(Widget(kOffset));
    // 0.75 and 0.5 are exact in binary, so times 100 they give 75 and 50 with nothing lost in the
    // cut to whole positions.
    EXPECT_EQ(offsetSliders[0]->value(), 75);
    EXPECT_EQ(offsetSliders[1]->value(), 50);
    EXPECT_EQ(offsetSpins[0]->text(), QStringLiteral("0.75"));
    EXPECT_EQ(offsetSpins[1]->text(), QStringLiteral("0.50"));
}

TEST_F(InputWidgets, Float3RefreshBetweenTwoKeysShowsAndAppliesTheInterpolatedValue)
{
    QWidget* widget = Widget(kScale);
    Control* control = NewDefaultPoint3Controller();
    // With the controller in place, a refresh has to ask for the value at its own time instead of
    // using a fixed one.
    Block()->SetControllerByID(kScale, 0, control, false);
    Point3 first(0.0f, 0.0f, 0.0f);
    Point3 last(0.5f, 0.3f, 0.9f);
    control->SetValue(0, &first);
    control->SetValue(100, &last);
    node_->GetParamManager().NotifyInputWidgets(50);
    Point3 expected {};
    Interval valid = FOREVER;
    // The expected value is read from the controller because the comparison with the input is
    // exact, and an interpolated 0.15 need not have the same bits as the literal.
    control->GetValue(50, &expected, valid);
    EXPECT_EQ((Value<float, 3>(kScale)), (Floats<3> { expected.x, expected.y, expected.z }));
    const auto sliders = Controls<QSlider>(widget);
    const auto spins = Controls<QDoubleSpinBox>(widget);
    EXPECT_EQ(spins[0]->text(), QStringLiteral("0.25"));
    EXPECT_EQ(spins[1]->text(), QStringLiteral("0.15"));
    EXPECT_EQ(spins[2]->text(), QStringLiteral("0.45"));
    // Uses the same cut to whole hundredths as the widget. A value just below 0.25 would give 24
    // on both sides, where a fixed 25 would fail.
    EXPECT_EQ(sliders[0]->value(), static_cast<int>(expected.x * 100.0f));
    EXPECT_EQ(sliders[1]->value(), static_cast<int>(expected.y * 100.0f));
    EXPECT_EQ(sliders[2]->value(), static_cast<int>(expected.z * 100.0f));
    // Still the two keys set above: showing and applying the animated value wrote no key of its
    // own.
    EXPECT_EQ(control->NumKeys(), 2);
}

// ---- Integer vectors -----------------------------------------------------

TEST_F(InputWidgets, Int3BindsSlidersInRangeAndSpinBoxesByTheClampFlag)
{
    struct Case {
        const char* identifier;
        ParamID id;
        std::array<int, 3> spins;
    };
    // Both inputs hold 5, 12 and -3 with sliders from 0 to 10. Without the clamp flag the spin
    // boxes show the values as they are; with it they show 5, 10 and 0, like the sliders.
    const Case cases[] = { { "steps", kSteps, { 5, 12, -3 } }, { "stepsClamped", kStepsClamped, { 5, 10, 0 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        QWidget* widget = Widget(c.id);
        const auto sliders = Controls<QSlider>(widget);
        const auto spins = Controls<QSpinBox>(widget);
        ASSERT_EQ(sliders.size(), 3);
        ASSERT_EQ(spins.size(), 3);
        const int shown[] = { 5, 10, 0 };
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sliders[i]->value(), shown[i]);
            EXPECT_EQ(spins[i]->value(), c.spins[static_cast<std::size_t>(i)]);
        }
        // The clamp flag limits only what is shown at binding: even the clamped input still holds
        // 12 and -3.
        EXPECT_EQ((Value<int, 3>(c.id)), (std::array<int, 3> { 5, 12, -3 }));
    }
    EXPECT_FALSE(OutputDirty());
}

TEST_F(InputWidgets, Int3TypedValueWidensItsSliderAndReachesTheBlockAsFloats)
{
    QWidget* widget = Widget(kSteps);
    const auto spins = Controls<QSpinBox>(widget);
    const auto sliders = Controls<QSlider>(widget);
    // Integer sliders move in whole units, so 25 raises the maximum to 25, without the factor of
    // 100 that the float sliders use.
    Enter(spins[1], QStringLiteral("25"));
    EXPECT_EQ(sliders[1]->maximum(), 25);
    EXPECT_EQ(sliders[1]->minimum(), 0);
    EXPECT_EQ(sliders[1]->value(), 25);
    EXPECT_EQ((Value<int, 3>(kSteps)), (std::array<int, 3> { 5, 25, -3 }));
    // The block keeps integer vectors as float points, so each component is converted on its way
    // there.
    EXPECT_EQ(BlockValue<Point3>(kSteps), Point3(5.0f, 25.0f, -3.0f));
}

TEST_F(InputWidgets, Int3ResetOfZTakesTheOthersFromTheInput)
{
    QWidget* widget = Widget(kSteps);
    const auto spins = Controls<QSpinBox>(widget);
    // Three values that all differ from the defaults make it visible, after the reset, where each
    // component came from.
    Enter(spins[0], QStringLiteral("1"));
    Enter(spins[1], QStringLiteral("2"));
    Enter(spins[2], QStringLiteral("3"));
    ASSERT_EQ((Value<int, 3>(kSteps)), (std::array<int, 3> { 1, 2, 3 }));
    ArmRenderCheck();
    QTest::mouseClick(Controls<QToolButton>(widget).value(2), Qt::LeftButton);
    // Only Z returns to its default of -3. X and Y come from the input's present values, 1 and 2,
    // and not from their defaults 5 and 12.
    EXPECT_EQ((Value<int, 3>(kSteps)), (std::array<int, 3> { 1, 2, -3 }));
    EXPECT_EQ(BlockValue<Point3>(kSteps), Point3(1.0f, 2.0f, -3.0f));
    EXPECT_EQ(spins[2]->value(), -3);
    // The default lies below the slider's range: the slider stops at 0.
    EXPECT_EQ(Controls<QSlider>(widget)[2]->value(), 0);
    EXPECT_EQ(spins[0]->value(), 1);
    EXPECT_TRUE(Rendered());
}

TEST_F(InputWidgets, SetInputVec2TruncatesTowardsZero)
{
    QWidget* widget = Widget(kCells);
    CallSetter(IGraphNode::kSetInputVec2, TYPE_POINT2_BR, Point2(2.9f, -2.9f), u"cells");
    // The fraction is dropped on both sides of zero: 2.9 becomes 2 and -2.9 becomes -2, where
    // rounding down would give -3.
    EXPECT_EQ((Value<int, 2>(kCells)), (std::array<int, 2> { 2, -2 }));
    const FPValue back = CallGetter(IGraphNode::kGetInputVec2, u"cells");
    ASSERT_NE(back.p2, nullptr);
    EXPECT_EQ(*back.p2, Point2(2.0f, -2.0f));
    // The block receives the whole numbers that were stored, not the 2.9 and -2.9 the script sent.
    EXPECT_EQ(BlockValue<Point2>(kCells), Point2(2.0f, -2.0f));
    const auto sliders = Controls<QSlider>(widget);
    const auto spins = Controls<QSpinBox>(widget);
    EXPECT_EQ(sliders[0]->value(), 2);
    EXPECT_EQ(sliders[1]->value(), -2);
    EXPECT_EQ(spins[0]->value(), 2);
    EXPECT_EQ(spins[1]->value(), -2);
}

TEST_F(InputWidgets, IntRefreshRoundsAnimatedValuesAndAppliesThemUnclamped)
{
    // An animated X of 2.5 shows 3, 2.4999 shows 2.
    Control* control = NewDefaultPoint2Controller();
    Block()->SetControllerByID(kCells, 0, control, false);
    const auto spins = Controls<QSpinBox>(Widget(kCells));
    struct Case {
        float x;
        int shown;
    };
    // A half goes upwards: 2.5 shows 3 and -2.5 shows -2, whereas rounding away from zero would
    // give -3. This differs from the script road, which cuts 2.9 to 2.
    for (const Case& c : { Case { 2.5f, 3 }, Case { 2.4999f, 2 }, Case { -2.5f, -2 } }) {
        Point2 key(c.x, 0.0f);
        // The key is set at time 0 in each round, so the next case takes the place of the one
        // before.
        control->SetValue(0, &key);
        node_->GetParamManager().NotifyInputWidgets(0);
        EXPECT_EQ(spins[0]->value(), c.shown) << c.x;
        EXPECT_EQ((Value<int, 2>(kCells))[0], c.shown) << c.x;
    }

    // The block holds 50 where the slider reaches 10: the input takes 50,
    // only the slider stops at its end.
    const auto sliders = Controls<QSlider>(Widget(kCorners));
    const auto cornerSpins = Controls<QSpinBox>(Widget(kCorners));
    Block()->SetValue(kCorners, 0, Point4(50.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ((Value<int, 4>(kCorners)), (std::array<int, 4> { 50, 0, 0, 0 }));
    EXPECT_EQ(sliders[0]->value(), 10);
    EXPECT_EQ(cornerSpins[0]->value(), 50);
    // Stopping the slider at 10 must not come back as an edit, which would overwrite the block's
    // 50.
    EXPECT_EQ(BlockValue<Point4>(kCorners), Point4(50.0f, 0.0f, 0.0f, 0.0f));
}

// ---- Script values of the wrong type -------------------------------------

TEST_F(InputWidgets, EveryMismatchIsReportedOnceAndChangesNothing)
{
    struct Row {
        ParamID id;
        ParamType2 type;
        const char16_t* text;
    };
    // What a widget accepts differs by kind, as the messages show: the float2 widget names only
    // the TYPE_POINT2_BR form, so a plain TYPE_POINT2 is a mismatch, while the int2 widget names
    // both. The texts are compared character by character, spacing included.
    const Row rows[] = {
        { kTint, TYPE_POINT3, u"Mismatch Type - Expected TYPE_COLOR or TYPE_FRGBA" },
        { kChoice, TYPE_FLOAT, u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR" },
        { kCaption, TYPE_STRING, u"Mismatch Type - Expected ParamType2::TYPE_TSTR_BR" },
        { kOffset, TYPE_POINT2, u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BR" },
        { kScale, TYPE_POINT4, u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3" },
        { kWeights, TYPE_POINT3_BR, u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4" },
        { kCells, TYPE_POINT3, u"Mismatch Type - Expected ParamType2::TYPE_POINT2_BRorParamType2::TYPE_POINT2" },
        { kSteps, TYPE_POINT2_BR, u"Mismatch Type - Expected ParamType2::TYPE_POINT3_BRorParamType::TYPE_POINT3" },
        { kCorners, TYPE_FRGBA, u"Mismatch Type - Expected ParamType2::TYPE_POINT4_BRorParamType2::TYPE_POINT4" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Cleared for each row, so that the output compared below holds this row's message alone.
        ScriptEngineControl::Reset();
        auto* numerical
            = static_cast<Korvane::InputInstanceNumericalBase*>(row.id == kCaption ? nullptr : Input(row.id));
        // The caption is a string input and has no numerical form, so its value is compared
        // through Text() and the others through toText().
        const std::string before = numerical != nullptr ? numerical->toText().c_str() : Text(kCaption);
        FPValue value;
        // Load has to be given a value that fits the tag, even for a tag the widget will refuse.
        // The nines differ from the inputs' values, so a value that slipped through would show.
        switch (row.type) {
        case TYPE_FLOAT:
            value.Load(row.type, 9.0f);
            break;
        case TYPE_STRING:
            value.Load(row.type, u"nine");
            break;
        case TYPE_POINT2:
            value.Load(row.type, Point2(9, 9));
            break;
        case TYPE_POINT3:
        case TYPE_POINT3_BR:
            value.Load(row.type, Point3(9, 9, 9));
            break;
        case TYPE_POINT2_BR:
            value.Load(row.type, Point2(9, 9));
            break;
        case TYPE_FRGBA:
            value.Load(row.type, AColor(9, 9, 9, 9));
            break;
        default:
            // Of the types in the table only TYPE_POINT4 ends up here.
            value.Load(row.type, Point4(9, 9, 9, 9));
            break;
        }
        // Goes straight to the widget, past the script interface, because the check of the type is
        // the widget's own.
        Controller(row.id)->SetFromValue(value);
        EXPECT_EQ(ScriptEngineControl::ListenerOutput().str(), std::u16string(row.text) + u"\n");
        EXPECT_EQ(numerical != nullptr ? numerical->toText().c_str() : Text(kCaption), before);
    }
    // Checked once after the loop: a single row that marked the output would leave the flag up.
    EXPECT_FALSE(OutputDirty());

    // A plain point3 is taken by the float3 widget.
    ScriptEngineControl::Reset();
    FPValue point;
    point.Load(TYPE_POINT3, Point3(0.5f, 0.25f, 0.75f));
    Controller(kScale)->SetFromValue(point);
    EXPECT_TRUE(ScriptEngineControl::ListenerOutput().isNull());
    EXPECT_EQ(BlockValue<Point3>(kScale), Point3(0.5f, 0.25f, 0.75f));
    EXPECT_EQ((Value<float, 3>(kScale)), (Floats<3> { 0.5f, 0.25f, 0.75f }));
}

// ---- Vector frame ----------------------------------------------------------

// Every vector widget's label keeps a fixed size of at least 90 pixels, and
// hiding the controls leaves nothing of the widget shown; showing them again
// brings every control back.
TEST_F(InputWidgets, VectorWidgetsHaveAFixedLabelAndHideEveryControl)
{
    // One input for each size and number type, which covers the six vector widget classes.
    for (ParamID id : { kOffset, kScale, kWeights, kCells, kSteps, kCorners }) {
        SCOPED_TRACE(Widget(id)->metaObject()->className());
        auto* label = Controls<QLabel>(Widget(id)).value(0);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(label->minimumWidth(), 90);
        EXPECT_GE(label->width(), 90);

        Controller(id)->SetControlsVisible(false);
        // Searches at any depth, so a part left visible inside a control would be found too.
        for (QWidget* child : Widget(id)->findChildren<QWidget*>()) {
            EXPECT_FALSE(child->isVisible()) << child->objectName().toStdString();
        }
        Controller(id)->SetControlsVisible(true);
        // Only the direct children have to be visible again; what a Qt control does with its inner
        // parts is its own affair.
        const QList<QWidget*> shown = Controls<QWidget>(Widget(id));
        // An empty list would let the loop below pass without checking anything.
        EXPECT_FALSE(shown.isEmpty());
        for (QWidget* child : shown) {
            EXPECT_TRUE(child->isVisible()) << child->objectName().toStdString();
        }
    }
}

// ---- Screenshots ---------------------------------------------------------

TEST_F(InputWidgets, EachWidgetKindIsGrabbedAndShowsItsControls)
{
    // Each row gives the input, the part of the file name that tells the kinds apart and the label
    // text that has to be shown; kChoice is saved as input_widget_combo.png.
    const std::tuple<ParamID, const char*, const char*> kinds[] = {
        { kChoice, "combo", "Label of choice" },
        { kCaption, "string", "Label of caption" },
        { kTint, "color4", "Label of tint" },
        { kTint3, "color3", "Label of tint3" },
        { kOffset, "float2", "Label of offset" },
        { kScale, "float3", "Label of scale" },
        { kWeights, "float4", "Label of weights" },
        { kCells, "int2", "Label of cells" },
        { kSteps, "int3", "Label of steps" },
        { kCorners, "int4", "Label of corners" },
    };
    for (const auto& [id, name, label] : kinds) {
        GrabAndCheck(*Widget(id), std::string("input_widget_") + name + ".png", { label });
    }
    // An opaque swatch shows its colour.
    auto* swatch = Widget(kTint3)->findChild<MaxSDK::QMaxColorSwatch*>();
    ASSERT_NE(swatch, nullptr);
    const QImage image = swatch->grab().toImage();
    // The middle pixel lies clear of the frame. Both sides are compared as "#rrggbb" names, so the
    // floats are first reduced to eight bits per channel, as they are in the image.
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)).name(),
        QColor::fromRgbF(0.1f, 0.2f, 0.3f).name());
}

} // namespace
