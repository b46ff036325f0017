// The output settings panel's script entry, on a graph texture map made in
// the test with the render fixture's graph and "$outputsize": sizes are
// checked before anything changes, and "Lock Ratio" squares a script-set
// size in the lists and in the input alike. The panel as the editor shows
// it (lists, lock, bake, screenshot) is tested through the host driver in
// tests/plugin/host/output_settings_test.cpp.
#include "plugin/ui/output_settings_widget.h"

#include "framework/model/graph_instance.h"
#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "framework/model/package_desc.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "tests/kit/render_fixture.h"

#include "host_application.h"

#include <host_controls.h>
#include <maxexceptions.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

namespace {

using namespace Zel::Max;
using Nodes::GraphNode;
using Widgets = UI::Widgets::OutputSettingsWidget;
using OutputSize = Korvane::InputInstanceNumerical<Korvane::Math::Vector2<int>>;

// Each test gets a real node with one graph, and size_ points at that graph's "$outputsize" input.
// Sizes live in two forms: the input holds base-2 exponents, the lists show pixels, so 9 and 10
// appear as 512 and 1024.
class OutputSettingsScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        MaxHost::HostApplication();
        HostControl::SetMainThread();
        // The engine has to be in place before CreateGraphInstances below builds the graph with
        // it.
        SetEngineModule(Korvane::Testing::bytecodeEngine().handle());
        node_ = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        // 0x1234 is 4660 in decimal, the asmuid in the description text; the two have to be
        // changed together.
        const TestKit::Bytes assembly = Korvane::Testing::testGraphAssembly(0x1234);
        const std::string text = "<qntdescription asmuid=\"4660\"><graphs><graph label=\"Wood\"><outputs>"
                                 "<output uid=\"100\" identifier=\"base\" format=\"0\"/>"
                                 "</outputs><inputs>"
                                 "<input identifier=\"level\" uid=\"5\" type=\"0\" default=\"0.5\"/>"
                                 "<input identifier=\"$outputsize\" uid=\"6\" type=\"8\" default=\"9,9\" alteroutputs=\"100\"/>"
                                 "</inputs></graph></graphs></qntdescription>";
        node_->SetPackageDesc(std::make_unique<Korvane::PackageDesc>(assembly.data(), assembly.size(), text.c_str(),
                                                                     Korvane::PixelFormatPolicy {}));
        node_->CreateGraphInstances(true);
        // The cast gives null if the input is missing or has another type, and the assertion then
        // stops the set-up.
        size_ = dynamic_cast<OutputSize*>(node_->FindInputByIdentifier("$outputsize"));
        ASSERT_NE(size_, nullptr);
        // Width and height are made unequal, unlike the default 9,9, so that swapping them would
        // show up in the checks.
        size_->setValue({9, 10});
    }
    void TearDown() override
    {
        // The panel was built on size_, which belongs to the node's graph, so it goes before the
        // node.
        panel_.reset();
        DestroyRenderService();
        // Repeats until a pass runs nothing, which also takes in tasks queued by other tasks, so
        // that none is left when the node is deleted.
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        node_->DeleteThis();
        SetEngineModule(nullptr);
    }
    // Called by each test and not by SetUp, so the panel starts from the {9, 10} already in the
    // input. Combo and Shown need it to have been called; another call would replace the panel and
    // end earlier references.
    Widgets& Panel()
    {
        panel_ = std::make_unique<Widgets>(size_);
        return *panel_;
    }
    QComboBox* Combo(const char* name) const { return panel_->findChild<QComboBox*>(name); }
    // Returns exponents, not pixels: a size of 1024 x 256 reads as {10, 8}.
    std::pair<int, int> Size() const { return {size_->value().x, size_->value().y}; }
    std::pair<QString, QString> Shown() const
    {
        return {Combo("widthCombo")->currentText(), Combo("heightCombo")->currentText()};
    }

    GraphNode* node_ = nullptr;
    OutputSize* size_ = nullptr;
    std::unique_ptr<Widgets> panel_;
};

// The exception's text, empty when none was thrown.
std::u16string Thrown(const std::function<void()>& call)
{
    // Exceptions of other types pass through and fail the test. One with an empty message would
    // look the same as none, so refusals are compared with their full text.
    try {
        call();
    } catch (const MAXException& error) {
        EXPECT_EQ(error.error_code, 0);
        return error.message.str();
    }
    return std::u16string();
}

// Both sides are checked before either is written. With 300 x 512, for instance, a height stored
// ahead of the width check would show as 512 instead of 1024.
TEST_F(OutputSettingsScript, ARefusedSizeChangesNeitherListNorInput)
{
    Widgets& panel = Panel();
    const std::u16string width = u"Invalid width value passed to ouputsize property - Values must be a power of two.";
    const std::u16string height = u"Invalid height value passed to ouputsize property - Values must be a power of two.";
    struct Row {
        int w, h;
        const std::u16string& text;
    };
    // Zero and negative numbers are refused like 300, even -512 with its power-of-two magnitude.
    // The last row has two bad sides and expects the width text, which fixes the order of the
    // checks.
    const Row rows[] = {{300, 512, width}, {0, 512, width}, {-512, 64, width}, {512, 0, height}, {512, 300, height},
                        {300, 0, width}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.w) + " x " + std::to_string(row.h));
        EXPECT_EQ(Thrown([&] { panel.SetOutputSize(row.w, row.h); }), row.text);
        EXPECT_EQ(Shown(), (std::pair<QString, QString> {"512", "1024"}));
        EXPECT_EQ(Size(), (std::pair {9, 10}));
    }
}

TEST_F(OutputSettingsScript, TheParameterManagersScriptEntryGoesThroughTheRegisteredPanel)
{
    Widgets& panel = Panel();
    // The manager is given the address while panel_ keeps the ownership.
    node_->GetParamManager().SetOutputSettingsWidget(&panel);
    EXPECT_EQ(Thrown([&] { node_->GetParamManager().SetOutputSize(300, 512); }),
              u"Invalid width value passed to ouputsize property - Values must be a power of two.");
    EXPECT_EQ(Thrown([&] { node_->GetParamManager().SetOutputSize(512, 0); }),
              u"Invalid height value passed to ouputsize property - Values must be a power of two.");
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"512", "1024"}));
    EXPECT_EQ(Size(), (std::pair {9, 10}));
    // Called without Thrown because no exception is expected; 1024 is 2^10 and 256 is 2^8.
    node_->GetParamManager().SetOutputSize(1024, 256);
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"1024", "256"}));
    EXPECT_EQ(Size(), (std::pair {10, 8}));
    // Has to come before TearDown destroys the panel, or the manager would keep the address of a
    // dead widget.
    node_->GetParamManager().ClearOutputSettingsWidget();
}

TEST_F(OutputSettingsScript, AcceptedSizesReachListsAndInputSquaredWhileLocked)
{
    Widgets& panel = Panel();
    EXPECT_EQ(Thrown([&] { panel.SetOutputSize(1024, 256); }), u"");
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"1024", "256"}));
    EXPECT_EQ(Size(), (std::pair {10, 8}));
    // Larger than the lists offer: the input takes it, the list stays.
    panel.SetOutputSize(8192, 64);
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"1024", "64"}));
    // 8192 is 2^13 and 64 is 2^6. The width list still shows 1024 from the call before, so list
    // and input differ here by design.
    EXPECT_EQ(Size(), (std::pair {13, 6}));

    // Ticking the box also sets the lock on the node, and the next size is squared because of it:
    // 256 x 2048 becomes 2048 on both sides, exponent 11.
    panel.findChild<QCheckBox*>("ratioCheckbox")->setChecked(true);
    EXPECT_TRUE(node_->GetLockResolution());
    panel.SetOutputSize(256, 2048);
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"2048", "2048"}));
    EXPECT_EQ(Size(), (std::pair {11, 11}));
}

// After the deletion size_ points at a destroyed input, so the test reads the lists through Shown
// and leaves Size alone.
TEST_F(OutputSettingsScript, APanelWhoseNodeIsGoneChangesNothing)
{
    Widgets& panel = Panel();
    const AnimHandle handle = Animatable::GetHandleByAnim(node_);
    ASSERT_NE(handle, 0u);
    node_->DeleteThis();
    // Gives TearDown a live node to delete; the panel was not built for this one.
    node_ = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
    // The lists still answer; the choice reaches no input.
    Combo("widthCombo")->activated(2);
    panel.SetOutputSize(64, 64);
    EXPECT_EQ(Shown(), (std::pair<QString, QString> {"64", "64"}));
}

} // namespace
