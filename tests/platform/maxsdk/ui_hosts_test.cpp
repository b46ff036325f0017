// The user-interface hosts: the material editor's rollup stack, the master
// parameter dialog with secondary dialogs, the colour swatch's signal rule,
// host icons and the keyboard-shortcut switch.
#include "qt_test_app.h"

#include <Qt/QMaxColorSwatch.h>
#include <Qt/QMaxParamBlockWidget.h>
#include <Qt/QmaxMultiResIcon.h>
#include <host_controls.h>
#include <max.h>
#include <rollup_stack.h>

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the host's dialog and widget classes directly and checks what they record and who deletes
// what. Rollup pages go into a RollupStack and are read back through its window interface, while
// secondary dialogs write to a log owned by the test. A class descriptor supplies a Qt panel that
// CreateParamDlgs puts into the stack and the master dialog later takes out. Picker answers,
// accelerator state and loaded icon names are kept in HostControl rather than in the fixture, so
// the ask and icon lists are cleared before they are counted. The fixture calls qtTestApp before
// each test because widgets need a running Qt application object.
class UiHosts : public ::testing::Test {
protected:
    void SetUp() override { qtTestApp(); }
};

TEST_F(UiHosts, RollupStackRecordsPagesAndDeletesThemByWidgetWithTheWidget)
{
    RollupStack editor;
    // A QPointer turns null when its widget is deleted, which is how the checks below see that the
    // stack deleted a page.
    QPointer<QWidget> settings = new QWidget;
    QPointer<QWidget> group = new QWidget;
    QPointer<QWidget> hidden = new QWidget;
    // Qt reports a new top-level widget as hidden too, so this explicit call is what sets the page
    // apart from settings, which is no longer hidden once it is a page.
    hidden->setVisible(false);
    editor.AddRollupPage(*settings, u"Quintaria Output Settings", 4000, 4000);
    // APPENDROLL_CLOSED makes this page start closed, while the flags of the first page leave it
    // open.
    editor.AddRollupPage(*group, u"Wood: Colors", APPENDROLL_CLOSED, 200);
    editor.AddRollupPage(*hidden, u"Hidden");
    editor.AddRollupPage(*group, u"again"); // a page already shown is not added twice

    IRollupWindow* window = editor.GetMtlEditorRollup();
    ASSERT_EQ(window->GetNumPanels(), 3);
    EXPECT_EQ(std::u16string(window->GetPanelTitle(0)), u"Quintaria Output Settings");
    EXPECT_EQ(editor.PageAt(0).flags, 4000u);
    EXPECT_EQ(editor.PageAt(0).category, 4000);
    EXPECT_EQ(editor.PageAt(1).category, 200);
    EXPECT_EQ(editor.PageAt(2).category, ROLLUP_CAT_STANDARD);
    EXPECT_TRUE(window->IsPanelOpen(0));
    EXPECT_FALSE(window->IsPanelOpen(1));
    EXPECT_EQ(window->GetPanelWidget(1), group.data());
    EXPECT_EQ(window->GetPanelDlg(1), nullptr);
    // An index past the last panel, here 7 of 3, gives an empty title.
    EXPECT_EQ(std::u16string(window->GetPanelTitle(7)), u"");
    // Pages live in the editor's container; a page hidden by its owner stays hidden.
    EXPECT_EQ(settings->parentWidget(), editor.Container());
    EXPECT_FALSE(settings->isHidden());
    EXPECT_TRUE(hidden->isHidden());

    // Removal closes the gap: "Hidden" moves from index 2 to index 1.
    editor.DeleteRollupPage(*group);
    EXPECT_TRUE(group.isNull());
    ASSERT_EQ(editor.NumPages(), 2);
    EXPECT_EQ(std::u16string(editor.GetPanelTitle(1)), u"Hidden");
    // This widget is a local variable, so a stack that deleted it by mistake would corrupt memory.
    QWidget stranger;
    editor.DeleteRollupPage(stranger); // not a page: nothing happens
    EXPECT_EQ(editor.NumPages(), 2);

    // Starts at index 0 and asks for 5 panels when 2 are left; the count is cut to those 2.
    window->DeleteRollup(0, 5); // as many as there are
    EXPECT_EQ(editor.NumPages(), 0);
    EXPECT_TRUE(settings.isNull());
    EXPECT_TRUE(hidden.isNull());
}

// A secondary dialog that logs what reaches it and leaves its pages when
// deleted, as a plug-in's rollup dialog does.
class LoggingDlg : public ParamDlg {
public:
    LoggingDlg(std::vector<std::string>& log, const char* name) : log_(log), name_(name) {}
    Class_ID ClassID() override { return Class_ID(1, 2); }
    void SetThing(ReferenceTarget*) override { note("SetThing"); }
    ReferenceTarget* GetThing() override { return nullptr; }
    void SetTime(TimeValue t) override { note("SetTime " + std::to_string(t)); }
    void ReloadDialog() override { note("ReloadDialog"); }
    void DeleteThis() override
    {
        // The note has to come first, since it reads name_ and log_, which are gone after the
        // delete.
        note("DeleteThis");
        delete this;
    }
    void ActivateDlg(BOOL on) override { note(on ? "Activate" : "Deactivate"); }

private:
    void note(const std::string& what) { log_.push_back(name_ + " " + what); }
    // Shared by both dialogs and owned by the test, so it must outlive them; the order of its
    // entries is the order in which they were reached.
    std::vector<std::string>& log_;
    std::string name_;
};

TEST_F(UiHosts, MasterDialogReachesItsSecondaryDialogsUntilTheyAreTakenOut)
{
    std::vector<std::string> log;
    auto* master = new IAutoMParamDlg(nullptr);
    auto* first = new LoggingDlg(log, "first");
    auto* second = new LoggingDlg(log, "second");
    master->AddDlg(first);
    master->AddDlg(second);
    // A null dialog is ignored, so the count stays at 2.
    master->AddDlg(nullptr);
    EXPECT_EQ(master->NumDlgs(), 2);
    master->SetTime(160);
    master->ActivateDlg(TRUE);
    // From here on the test owns first and has to delete it itself.
    master->DeleteDlg(first); // taken out, not deleted
    master->ReloadDialog();
    // The expected log holds no SetThing entry, so a null thing is not passed on to the dialog
    // still added.
    master->SetThing(nullptr);
    EXPECT_EQ(master->FindSubTexFromHWND(nullptr), -1);
    EXPECT_EQ(master->Execute(1), 0);
    master->DeleteThis(); // deletes the dialogs still added
    const std::vector<std::string> expected = {"first SetTime 160", "second SetTime 160", "first Activate",
                                               "second Activate", "second ReloadDialog", "second DeleteThis"};
    EXPECT_EQ(log, expected);
    // Runs after the comparison, because it adds one more entry to the log.
    first->DeleteThis();
}

// A class whose "Presets" block (id 3) the host shows as a Qt panel.
class PanelClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return u"Panel Test"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x9A9A, 0x1B1B); }
    const MCHAR* Category() override { return u""; }
    QWidget* CreateQtWidget(ReferenceMaker&, IParamBlock2& block, MapID, MSTR& title, int& flags, int&) override
    {
        // Null tells the host that a block has no Qt panel.
        if (block.ID() != 3) {
            return nullptr;
        }
        // Title and flags go back through the references; the last parameter, the category, is
        // left alone, so the page ends up in ROLLUP_CAT_STANDARD.
        title = u"Presets";
        flags = APPENDROLL_CLOSED;
        // The host gets the panel to keep; the QPointer only watches it and turns null when the
        // host deletes it.
        return panel = new Panel;
    }
    class Panel : public MaxSDK::QMaxParamBlockWidget {
    public:
        void AcceptParamBlock(ReferenceMaker*, IParamBlock2*) override {}
        void UpdateParameterUI(TimeValue, ParamID, int) override {}
        void UpdateUI(TimeValue t) override { updates.push_back(t); }
        void RefreshFromParamBlock(TimeValue) override {}
        void ParamBlockReleased() override {}
        std::vector<TimeValue> updates;
    };
    QPointer<Panel> panel;
};

class PanelObject : public ReferenceTarget {
public:
    // Builds the blocks marked P_AUTO_CONSTRUCT and attaches them to this object, so the block
    // descriptor must exist before the object does. The initializer of block runs before this body
    // and cannot wipe the result.
    explicit PanelObject(ClassDesc2& desc) { desc.MakeAutoParamBlocks(this); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? block : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        // The cast is unchecked: slot 0 may hold nothing but a parameter block or null.
        if (i == 0) block = static_cast<IParamBlock2*>(target);
    }
    IParamBlock2* GetParamBlockByID(short id) override { return block != nullptr && block->ID() == id ? block : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    IParamBlock2* block = nullptr;
};

TEST_F(UiHosts, QtPanelOfABlockIsAPageThatTheMasterDialogUpdatesAndTakesAway)
{
    PanelClassDesc desc;
    // Id 3 is the one CreateQtWidget answers to, and the 0 after P_AUTO_CONSTRUCT is the reference
    // slot served by PanelObject. The first p_end closes parameter 1, the second the whole list.
    ParamBlockDesc2 presets(3, u"Presets", 0, &desc, P_AUTO_CONSTRUCT, 0,
        1, u"ImportPresetFilePath", TYPE_FILENAME, 0, 0, p_end,
        p_end);
    auto* object = new PanelObject(desc);
    RollupStack editor;
    IAutoMParamDlg* master = desc.CreateParamDlgs(nullptr, &editor, object);
    ASSERT_EQ(editor.NumPages(), 1);
    ASSERT_FALSE(desc.panel.isNull());
    EXPECT_EQ(editor.GetPanelWidget(0), desc.panel.data());
    EXPECT_EQ(std::u16string(editor.GetPanelTitle(0)), u"Presets");
    EXPECT_FALSE(editor.IsPanelOpen(0));
    EXPECT_EQ(editor.PageAt(0).category, ROLLUP_CAT_STANDARD);

    master->SetTime(320);
    // Refreshes the panel with the host's current time, not with the 320 last set on the dialog.
    desc.InvalidateUI(&presets, 1);
    EXPECT_EQ(desc.panel->updates, (std::vector<TimeValue> {320, GetCOREInterface()->GetTime()}));

    // The dialog goes before the object whose block its panel shows.
    master->DeleteThis();
    EXPECT_EQ(editor.NumPages(), 0);
    EXPECT_TRUE(desc.panel.isNull());
    object->DeleteMe();
}

TEST_F(UiHosts, ColorSwatchEmitsForEveryChangedValueAndNeverForTheSameOne)
{
    MaxSDK::QMaxColorSwatch swatch;
    QSignalSpy changes(&swatch, &MaxSDK::QMaxColorSwatch::valueChanged);
    EXPECT_EQ(swatch.value(), AColor(0, 0, 0, 1));
    swatch.setValue(AColor(0.5f, 0.25f, 1.0f, 1.0f));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<AColor>(), AColor(0.5f, 0.25f, 1.0f, 1.0f));
    swatch.setValue(AColor(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(changes.count(), 1);
    swatch.setValue(AColor(0.5f, 0.25f, 1.0f, 0.5f)); // alpha alone counts
    EXPECT_EQ(changes.count(), 2);

    // A handler that sets the value again ends the exchange after one round.
    int handled = 0;
    QObject::connect(&swatch, &MaxSDK::QMaxColorSwatch::valueChanged, [&](const AColor& c) {
        ++handled;
        // This relies on the swatch storing a value before it emits; otherwise the nested call
        // would compare against the old colour.
        swatch.setValue(AColor(c.r, c.g, c.b, 1.0f));
    });
    swatch.setValue(AColor(0.1f, 0.2f, 0.3f, 0.4f));
    // Alpha 0.4 emits once, the handler's change to 1.0 emits again, and its second call sets an
    // equal colour, which emits nothing.
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(swatch.value(), AColor(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(UiHosts, ColorSwatchClickAsksThePickerAndSetsTheChosenColourOnce)
{
    MaxSDK::QMaxColorSwatch swatch;
    // mouseClick aims at the centre of the widget, so the swatch needs a real size.
    swatch.resize(40, 20);
    // Set before the spy is attached, so this change is not counted.
    swatch.setValue(AColor(0.1f, 0.2f, 0.3f, 0.4f));
    QSignalSpy changes(&swatch, &MaxSDK::QMaxColorSwatch::valueChanged);
    HostControl::ClearColorPickerAsks();

    // The picker opens on the shown colour; the user's choice is set and
    // reported as a program's set is.
    HostControl::SetColorPickerAnswer(AColor(1.0f, 0.5f, 0.0f, 1.0f));
    QTest::mouseClick(&swatch, Qt::LeftButton);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<AColor>(), AColor(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(swatch.value(), AColor(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(HostControl::ColorPickerAsks(), std::vector<AColor> {AColor(0.1f, 0.2f, 0.3f, 0.4f)});

    // The answer is used once: the next click is a cancelled picker, and
    // choosing the colour already shown reports nothing.
    QTest::mouseClick(&swatch, Qt::LeftButton);
    HostControl::SetColorPickerAnswer(AColor(1.0f, 0.5f, 0.0f, 1.0f));
    QTest::mouseClick(&swatch, Qt::LeftButton);
    EXPECT_EQ(changes.count(), 1);
    // Three openings so far: the choice, the cancel and the unchanged colour.
    EXPECT_EQ(HostControl::ColorPickerAsks().size(), 3u);

    // Another button opens nothing.
    HostControl::SetColorPickerAnswer(AColor(0, 0, 1, 1));
    QTest::mouseClick(&swatch, Qt::RightButton);
    EXPECT_EQ(HostControl::ColorPickerAsks().size(), 3u);
    EXPECT_EQ(changes.count(), 1);
    AColor unused;
    // Asking directly also uses up the answer, so it cannot leak into a later test.
    EXPECT_TRUE(HostControl::AskColor(AColor(), unused)); // the answer stayed for the next opening
    EXPECT_EQ(unused, AColor(0, 0, 1, 1));
}

TEST_F(UiHosts, AcceleratorsSwitchAndIconsAreRecorded)
{
    EXPECT_TRUE(HostControl::AcceleratorsEnabled());
    DisableAccelerators();
    EXPECT_FALSE(HostControl::AcceleratorsEnabled());
    DisableAccelerators();
    // If calls were counted, one enable after two disables would leave accelerators off.
    EnableAccelerators(); // the calls do not nest
    EXPECT_TRUE(HostControl::AcceleratorsEnabled());

    HostControl::ClearIconNamesLoaded();
    QIcon icon = MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/PivotReset.png"));
    ASSERT_FALSE(icon.isNull());
    // A drawing, not a filled square: its middle holds more than one colour.
    const QImage drawn = icon.pixmap(16, 16).toImage().copy(4, 4, 8, 8);
    // Collects the distinct pixels of the 8 by 8 area starting at 4, 4, so a border round a plain
    // square would not pass as a drawing.
    QSet<QRgb> colours;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            colours.insert(drawn.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 1);
    EXPECT_TRUE(MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/NoSuchIcon.png")).isNull());
    // Names are recorded in the order asked for, including the one that gave no icon.
    EXPECT_EQ(HostControl::IconNamesLoaded(),
              (std::vector<std::u16string> {u":/PivotReset.png", u":/NoSuchIcon.png"}));
}

} // namespace
