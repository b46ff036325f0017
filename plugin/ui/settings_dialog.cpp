/*
 * Lets the user edit the renderer settings in a working copy, settings_, and writes them back on
 * Apply. The constructor copies the shared settings, has Form::SettingsDialog build and connect
 * the widgets, and then fills the controls from the stored values. After that, changing a control
 * runs a slot that updates settings_, and the two resolution lists follow each other while the
 * lock box is checked. Cancel closes the dialog and leaves the shared settings alone. Signals also
 * fire while the constructor sets the controls, so the order of its steps matters.
 */
#include "plugin/ui/settings_dialog.h"

#include "plugin/ui/release_info.h"
#include "plugin/ui/style_sheets.h"

#include <Graphics/IsGpuPresent.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace Zel::Max::UI::Dialogs {

namespace Form {

// The dialog's form, built in code.
struct SettingsDialog {
    // The outer grid: the restart notice in row 0, gridLayout with the setting rows in row 1,
    // Apply and Cancel in row 2. The dialog owns the widgets as their Qt parent; the pointers here
    // own nothing.
    QGridLayout* gridLayout_3 = nullptr;
    QLabel* feedbackLabel = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* engineLabel = nullptr;
    // The engine choice; the index of its item is used as the engine's value.
    QComboBox* comboBox = nullptr;
    QLabel* outputSizeLabel = nullptr;
    QComboBox* importOutputSizeComboX = nullptr;
    QLabel* outputSizeLabel_2 = nullptr;
    QComboBox* importOutputSizeComboY = nullptr;
    QLabel* lockResolutionRatio = nullptr;
    QCheckBox* lockResCheckbox = nullptr;
    QLabel* memoryLabel = nullptr;
    QSlider* memBudgetSlider = nullptr;
    QLabel* coreLabel = nullptr;
    QSlider* cpuCoreSlider = nullptr;
    QLabel* compatLabel = nullptr;
    // A button, in spite of its name; it opens the renderer compatibility dialog.
    QPushButton* compatDialog = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* versionNumber = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

private:
    QLabel* rowLabel(QDialog* dialog, const char* name, int row);
    template <typename T>
    T* rowEditor(QDialog* dialog, const char* name, int row, QSizePolicy::Policy horizontal,
                 QSizePolicy::Policy vertical);
};

// Adds a right-aligned label in column 0 of gridLayout, which has to be created first. The control
// of the same row goes into column 1 through rowEditor.
QLabel* SettingsDialog::rowLabel(QDialog* dialog, const char* name, int row)
{
    auto* label = new QLabel(dialog);
    label->setObjectName(name);
    label->setMinimumSize(QSize(0, 23));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gridLayout->addWidget(label, row, 0, 1, 1);
    return label;
}

// Makes the control of a row, of the widget type T the caller names; T needs a constructor that
// takes the parent. The 23-pixel minimum height set here is a default that a caller can override
// afterwards, as the check box and the sliders do to add a minimum width.
template <typename T>
T* SettingsDialog::rowEditor(QDialog* dialog, const char* name, int row, QSizePolicy::Policy horizontal,
                             QSizePolicy::Policy vertical)
{
    auto* editor = new T(dialog);
    editor->setObjectName(name);
    QSizePolicy policy(horizontal, vertical);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    editor->setSizePolicy(policy);
    editor->setMinimumSize(QSize(0, 23));
    gridLayout->addWidget(editor, row, 1, 1, 1);
    return editor;
}

// Creates the widgets, then sets their texts, then connects them. Starting values set before the
// connections, such as the checked lock box and the core range, reach no slot; changes the
// constructor makes later do.
void SettingsDialog::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty()) {
        dialog->setObjectName("SettingsDialog");
    }
    dialog->resize(600, 306);
    QSizePolicy dialogPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    dialogPolicy.setHorizontalStretch(0);
    dialogPolicy.setVerticalStretch(0);
    dialog->setSizePolicy(dialogPolicy);
    dialog->setMinimumSize(QSize(600, 0));

    gridLayout_3 = new QGridLayout(dialog);
    gridLayout_3->setObjectName("gridLayout_3");

    feedbackLabel = new QLabel(dialog);
    feedbackLabel->setObjectName("feedbackLabel");
    feedbackLabel->setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Maximum));
    feedbackLabel->setMinimumSize(QSize(320, 0));
    feedbackLabel->setStyleSheet("QLabel {\n  color: rgb(230, 81, 12);\n  background: transparent;\n  border: none;\n"
                                 "  font-size: 12px\n}");
    feedbackLabel->setAlignment(Qt::AlignCenter);
    gridLayout_3->addWidget(feedbackLabel, 0, 0, 1, 2);

    gridLayout = new QGridLayout();
    gridLayout->setObjectName("gridLayout");
    gridLayout->setVerticalSpacing(6);

    engineLabel = rowLabel(dialog, "engineLabel", 0);
    comboBox = rowEditor<QComboBox>(dialog, "comboBox", 0, QSizePolicy::Preferred, QSizePolicy::Preferred);
    outputSizeLabel = rowLabel(dialog, "outputSizeLabel", 1);
    importOutputSizeComboX =
        rowEditor<QComboBox>(dialog, "importOutputSizeComboX", 1, QSizePolicy::Preferred, QSizePolicy::Preferred);
    outputSizeLabel_2 = rowLabel(dialog, "outputSizeLabel_2", 2);
    importOutputSizeComboY =
        rowEditor<QComboBox>(dialog, "importOutputSizeComboY", 2, QSizePolicy::Preferred, QSizePolicy::Preferred);
    lockResolutionRatio = rowLabel(dialog, "lockResolutionRatio", 3);
    lockResolutionRatio->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred));
    lockResCheckbox = rowEditor<QCheckBox>(dialog, "lockResCheckbox", 3, QSizePolicy::Minimum, QSizePolicy::Fixed);
    lockResCheckbox->setMinimumSize(QSize(32, 23));
    // Starts checked, so the constructor's setChecked() emits toggled() just when the stored lock
    // is off.
    lockResCheckbox->setChecked(true);
    memoryLabel = rowLabel(dialog, "memoryLabel", 4);
    memBudgetSlider = rowEditor<QSlider>(dialog, "memBudgetSlider", 4, QSizePolicy::Expanding, QSizePolicy::Preferred);
    memBudgetSlider->setMinimumSize(QSize(32, 23));
    memBudgetSlider->setOrientation(Qt::Horizontal);
    coreLabel = rowLabel(dialog, "coreLabel", 5);
    cpuCoreSlider = rowEditor<QSlider>(dialog, "cpuCoreSlider", 5, QSizePolicy::Expanding, QSizePolicy::Preferred);
    cpuCoreSlider->setMinimumSize(QSize(32, 23));
    // With a range of 1 to 32, a limit of zero cores cannot be chosen.
    cpuCoreSlider->setMinimum(1);
    cpuCoreSlider->setMaximum(32);
    cpuCoreSlider->setOrientation(Qt::Horizontal);
    compatLabel = rowLabel(dialog, "compatLabel", 6);
    compatLabel->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum));
    compatDialog = rowEditor<QPushButton>(dialog, "compatDialog", 6, QSizePolicy::Minimum, QSizePolicy::Preferred);
    versionLabel = rowLabel(dialog, "versionLabel", 7);
    versionNumber = rowEditor<QLabel>(dialog, "versionNumber", 7, QSizePolicy::Preferred, QSizePolicy::Preferred);
    gridLayout_3->addLayout(gridLayout, 1, 0, 1, 1);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName("horizontalLayout");
    // Takes up the spare width and so pushes the two buttons to the right edge.
    horizontalLayout->addItem(new QSpacerItem(250, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
    applyButton = new QPushButton(dialog);
    applyButton->setObjectName("applyButton");
    applyButton->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed));
    horizontalLayout->addWidget(applyButton);
    cancelButton = new QPushButton(dialog);
    cancelButton->setObjectName("cancelButton");
    cancelButton->setSizePolicy(QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed));
    horizontalLayout->addWidget(cancelButton);
    gridLayout_3->addLayout(horizontalLayout, 2, 0, 1, 2);

    retranslateUi(dialog);

    // Signals and slots are matched by text at run time: renaming a slot or changing its argument
    // type breaks the connection without a compile error.
    QObject::connect(comboBox, SIGNAL(currentIndexChanged(int)), dialog, SLOT(EngineSelectionChanged(int)));
    QObject::connect(applyButton, SIGNAL(pressed()), dialog, SLOT(ApplySettingsChanges()));
    QObject::connect(cancelButton, SIGNAL(pressed()), dialog, SLOT(CancelSettingsChanges()));
    QObject::connect(importOutputSizeComboX, SIGNAL(currentIndexChanged(int)), dialog, SLOT(XResolutionChanged(int)));
    QObject::connect(importOutputSizeComboY, SIGNAL(currentIndexChanged(int)), dialog, SLOT(YResolutionChanged(int)));
    QObject::connect(memBudgetSlider, SIGNAL(valueChanged(int)), dialog, SLOT(MemoryBudgetChanged(int)));
    QObject::connect(cpuCoreSlider, SIGNAL(valueChanged(int)), dialog, SLOT(CPUBudgetChanged(int)));
    QObject::connect(lockResCheckbox, SIGNAL(toggled(bool)), dialog, SLOT(LockRatioToggled(bool)));
    QObject::connect(compatDialog, SIGNAL(clicked()), dialog, SLOT(OpenRenderCompatibilityDialog()));
    QMetaObject::connectSlotsByName(dialog);
}

// Needs the finished widgets, so setupUi() calls it after creating them. The constructor later
// replaces the version text with the release's version.
void SettingsDialog::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("SettingsDialog", text); };
    dialog->setWindowTitle(tr("Quintaria Settings"));
    feedbackLabel->setText(tr("Selected Engine Changed: 3ds Max Restart Required"));
    engineLabel->setText(tr("Selected Engine:"));
    outputSizeLabel->setText(tr("Default Import Resolution X:"));
    outputSizeLabel_2->setText(tr("Default Import Resolution Y:"));
    lockResolutionRatio->setText(tr("Default Lock Resolution Ratio:"));
    lockResCheckbox->setText(QString());
    memoryLabel->setText(tr("Memory Budget:"));
    coreLabel->setText(tr("CPU Cores Limit:"));
    compatLabel->setText(tr("Renderer Compatibility:"));
    compatDialog->setText(tr("Open Dialog"));
    versionLabel->setText(tr("Version:"));
    versionNumber->setText(tr("Version Number"));
    applyButton->setText(tr("Apply"));
    cancelButton->setText(tr("Cancel"));
}

} // namespace Form

namespace {

// Selected when a stored size is not in the list, so it has to be one of the sizes
// FillResolutionCombo adds.
constexpr int kFallbackResolution = 2048;
// The range of the memory slider, in the megabytes its label shows.
constexpr int kMemoryMinimum = 256;
constexpr int kMemoryMaximum = 2048;
// The wide slider handle; the value labels are centred over it.
constexpr int kHandleWidth = 60;

// Limits the value before narrowing it: 4294967296 becomes INT_MAX, where a bare cast to int would
// give 0.
int ClampToInt(std::uint64_t value) { return static_cast<int>(std::min<std::uint64_t>(value, INT_MAX)); }

// The item whose data is `size`, or the 2048 item.
int ResolutionIndex(const QComboBox* combo, int size)
{
    // findData() gives -1 for a size that is not listed, for example a stored 8192 when the GPU
    // engine is not in use. The result is then the index of 2048, which is 6. The list must be
    // filled before this is called.
    int index = combo->findData(size, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return index >= 0 ? index : combo->findData(kFallbackResolution, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Centres a value label over its slider's handle.
void PlaceValueLabel(QLabel& label, const QSlider& slider, int value)
{
    // The handle's left edge travels over the slider's width less the handle. On a slider 460
    // pixels wide with the range 256 to 2048, the value 1152 lies halfway, at 200 of 400. A label
    // 100 wide then goes to 200 - 50 + 30 = 180, which puts its middle at 230, the middle of the
    // handle.
    int x = QStyle::sliderPositionFromValue(slider.minimum(), slider.maximum(), value, slider.width() - kHandleWidth,
                                            false);
    label.move(x - label.width() / 2 + kHandleWidth / 2, label.y());
}

} // namespace

SettingsDialog::SettingsDialog()
    : QDialog(nullptr), form_(std::make_unique<Form::SettingsDialog>()), settings_(*GetRendererSettings())
{
    // Stored values are read through this reference and not from settings_: adding the first item
    // to an empty list selects it, and the connected slot writes that selection into settings_.
    const RendererSettings& stored = *GetRendererSettings();
    form_->setupUi(this);

    // The order of the two items counts, because EngineSelectionChanged saves the item's index as
    // the engine and not the data attached to it.
    form_->comboBox->addItem("CPU", kEngineCpu);
    form_->comboBox->addItem("GPU", kEngineGpu);
    if (!MaxSDK::Graphics::IsGpuPresent()) {
        form_->comboBox->setEnabled(false);
    }

    FillResolutionCombo(form_->importOutputSizeComboX);
    FillResolutionCombo(form_->importOutputSizeComboY);

    form_->comboBox->setCurrentIndex(GetEngineInUse(settings_));

    int xIndex = ResolutionIndex(form_->importOutputSizeComboX, stored.globalX);
    int yIndex = ResolutionIndex(form_->importOutputSizeComboY, stored.globalY);

    form_->versionNumber->setText(Release::kPluginVersion);
    form_->versionNumber->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    form_->versionLabel->setAlignment(Qt::AlignRight | Qt::AlignBottom);

    // Has to be set before the sizes. With the lock stored as off, X 1024 and Y 512 are then
    // selected independently; were the box still checked, selecting Y would pull X along and both
    // would end at 512.
    form_->lockResCheckbox->setChecked(stored.lockResolution);

    form_->importOutputSizeComboX->setCurrentIndex(xIndex);
    form_->importOutputSizeComboY->setCurrentIndex(yIndex);

    // The value labels are members placed inside the sliders. They are destroyed before the dialog
    // deletes its child widgets, and a destroyed widget leaves its parent, so the sliders do not
    // delete them a second time.
    coreCountLabel_.setParent(form_->cpuCoreSlider);
    // Sets the label's vertical position; PlaceValueLabel later moves it sideways and keeps this
    // y.
    coreCountLabel_.move(0, form_->cpuCoreSlider->height() / 6);
    memoryLabel_.setParent(form_->memBudgetSlider);
    memoryLabel_.move(0, form_->memBudgetSlider->height() / 6);

    memoryLabel_.setSizePolicy(QSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    memoryLabel_.setAlignment(Qt::AlignHCenter);
    memoryLabel_.setMinimumWidth(100);

    // The range comes before the value, because a slider's default range ends at 99 and would cut
    // the stored value down. Raising the minimum also emits valueChanged(), so settings_.memory is
    // 256 until the stored value follows.
    form_->memBudgetSlider->setMaximum(kMemoryMaximum);
    form_->memBudgetSlider->setMinimum(kMemoryMinimum);

    // The slider limits the value to its range and CPUBudgetChanged stores the outcome: a stored
    // 64 becomes 32 in settings_.
    form_->cpuCoreSlider->setValue(ClampToInt(stored.coreCount));
    form_->memBudgetSlider->setValue(ClampToInt(stored.memory));

    form_->cpuCoreSlider->setStyleSheet(MakeWideSliderStyleSheet());
    form_->memBudgetSlider->setStyleSheet(MakeWideSliderStyleSheet());
    coreCountLabel_.setStyleSheet(MakeLabelStyleSheet());
    memoryLabel_.setStyleSheet(MakeLabelStyleSheet());
    coreCountLabel_.show();
    memoryLabel_.show();

    UpdateRestartNotice();
}

// Deletes just the struct of pointers; the widgets go with the dialog, their parent.
SettingsDialog::~SettingsDialog() { form_.reset(); }

// Adds 32, 64 and so on up to 4096 as items 0 to 7, and 8192 as item 8 when the GPU engine is in
// use. Both lists have to be filled alike, because the lock copies an index from one to the other.
void SettingsDialog::FillResolutionCombo(QComboBox* combo)
{
    for (int size = 32; size <= 4096; size *= 2) {
        combo->addItem(QString::number(size), size);
    }
    if (GetEngineInUse(*GetRendererSettings()) == kEngineGpu) {
        combo->addItem("8192", 8192);
    }
}

// The notice is visible while the chosen engine differs from the one in use; choosing the engine
// in use again hides it.
void SettingsDialog::UpdateRestartNotice()
{
    form_->feedbackLabel->setVisible(GetEngineInUse(settings_) != GetEngineToSave(settings_));
}

void SettingsDialog::EngineSelectionChanged(int index)
{
    settings_.engineToSave = index;
    UpdateRestartNotice();
}

// Writes the working copy back as a whole; until then the edits stay inside the dialog.
void SettingsDialog::ApplySettingsChanges()
{
    *GetRendererSettings() = settings_;
    close();
}

// close() hides the dialog without deleting it; the working copy is dropped when the owner deletes
// the object.
void SettingsDialog::CancelSettingsChanges() { close(); }

// With the lock on, choosing 1024 for X passes index 5 to Y, whose slot stores 1024 in globalY and
// passes 5 back. X already has index 5, so no further signal is emitted and the exchange ends.
void SettingsDialog::XResolutionChanged(int index)
{
    if (form_->lockResCheckbox->isChecked()) {
        form_->importOutputSizeComboY->setCurrentIndex(index);
    }
    settings_.globalX = form_->importOutputSizeComboX->itemData(index).toInt();
}

// The mirror image of XResolutionChanged; the two do not call each other endlessly because
// setCurrentIndex() emits nothing for an unchanged index.
void SettingsDialog::YResolutionChanged(int index)
{
    if (form_->lockResCheckbox->isChecked()) {
        form_->importOutputSizeComboX->setCurrentIndex(index);
    }
    settings_.globalY = form_->importOutputSizeComboY->itemData(index).toInt();
}

void SettingsDialog::LockRatioToggled(bool on)
{
    settings_.lockResolution = on;
    // Turning the lock on raises the smaller side: 512 and 2048 both become 2048. The slot of the
    // side that changes updates settings_, so nothing is stored here. Turning it off leaves both
    // sizes as they are.
    if (on) {
        int x = form_->importOutputSizeComboX->currentData().toInt();
        int y = form_->importOutputSizeComboY->currentData().toInt();
        QString larger = QString::number(std::max(x, y));
        form_->importOutputSizeComboY->setCurrentText(larger);
        form_->importOutputSizeComboX->setCurrentText(larger);
    }
}

void SettingsDialog::MemoryBudgetChanged(int value)
{
    memoryLabel_.setText(QString::number(value) + " MB");
    // The label is not fitted to each value as the core label is; its text is centred in a width
    // of at least 100 pixels.
    PlaceValueLabel(memoryLabel_, *form_->memBudgetSlider, value);
    settings_.memory = static_cast<std::uint64_t>(value);
}

void SettingsDialog::CPUBudgetChanged(int value)
{
    coreCountLabel_.setText(QString::number(value));
    // Fitted before it is placed, since PlaceValueLabel centres by the label's width and "9" is
    // narrower than "10".
    coreCountLabel_.adjustSize();
    PlaceValueLabel(coreCountLabel_, *form_->cpuCoreSlider, value);
    settings_.coreCount = static_cast<std::uint64_t>(value);
}

void SettingsDialog::OpenRenderCompatibilityDialog() { ShowRenderCompatDialog(); }

// A handle's position depends on its slider's width, so both value labels are placed anew whenever
// the dialog changes size.
void SettingsDialog::resizeEvent(QResizeEvent* event)
{
    // Emitted by hand, because setValue() with an unchanged value emits nothing. The slots then
    // reposition the labels and store the same value again.
    emit form_->cpuCoreSlider->valueChanged(ClampToInt(settings_.coreCount));
    emit form_->memBudgetSlider->valueChanged(ClampToInt(settings_.memory));
    QDialog::resizeEvent(event);
}

} // namespace Zel::Max::UI::Dialogs
