/*
 * Edits a single integer input through a slider, a spin box and a reset button. A user edit runs
 * through a slot that stores the value in the input, writes it to the parameter block and notifies
 * the owner; a value set from outside takes the same route after a type check. A refresh goes the
 * other way, from the block into the input and the controls, and writes nothing back. Whenever the
 * widget fills both controls itself it holds an UpdatingScope, which makes the slider and spin box
 * slots return early.
 */
#include "plugin/ui/int_slider_widget.h"

#include "plugin/nodes/graph_node_param_manager.h"
#include "plugin/ui/input_widget_form.h"
#include "plugin/ui/slider_edit_widget.h"
#include "plugin/ui/style_sheets.h"

#include "framework/model/input_instance_numerical.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace Zel::Max::UI::Widgets {

namespace Form {

struct IntSlider {
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* label = nullptr;
    QGridLayout* gridLayout = nullptr;
    QSpinBox* spinBox = nullptr;
    SliderEditWidget* intSlider = nullptr;
    QToolButton* toolButton = nullptr;

    void setupUi(QWidget* widget)
    {
        if (widget->objectName().isEmpty()) {
            widget->setObjectName("IntSlider");
        }
        widget->resize(370, 61);
        gridLayout_2 = new QGridLayout(widget);
        gridLayout_2->setObjectName("gridLayout_2");
        label = new QLabel(widget);
        label->setObjectName("label");
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        gridLayout_2->addWidget(label, 0, 0, 1, 1);

        gridLayout = new QGridLayout();
        gridLayout->setObjectName("gridLayout");
        spinBox = new QSpinBox(widget);
        spinBox->setObjectName("spinBox");
        spinBox->setMinimumSize(QSize(70, 0));
        gridLayout->addWidget(spinBox, 0, 0, 1, 1);
        intSlider = new SliderEditWidget(widget);
        intSlider->setObjectName("intSlider");
        QSizePolicy sliderPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sliderPolicy.setHorizontalStretch(0);
        sliderPolicy.setVerticalStretch(0);
        intSlider->setSizePolicy(sliderPolicy);
        intSlider->setMinimumSize(QSize(32, 0));
        intSlider->setFocusPolicy(Qt::ClickFocus);
        intSlider->setPageStep(1);
        // Set before the signals are connected below, so this placeholder position reaches no
        // slot.
        intSlider->setValue(20);
        intSlider->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(intSlider, 0, 1, 1, 1);
        toolButton = MakeResetButton(widget, "../../../resources/ResetIcon.png");
        toolButton->setMinimumSize(QSize(23, 22));
        gridLayout->addWidget(toolButton, 0, 2, 1, 1);
        gridLayout_2->addLayout(gridLayout, 1, 0, 1, 1);

        retranslateUi(widget);
        // These connections are matched by name at run time, so renaming a slot or changing its
        // parameters still compiles but leaves the control without effect.
        QObject::connect(toolButton, SIGNAL(pressed()), widget, SLOT(ResetDefault()));
        QObject::connect(intSlider, SIGNAL(valueChanged(int)), widget, SLOT(SliderChanged(int)));
        QObject::connect(spinBox, SIGNAL(valueChanged(int)), widget, SLOT(SpinnerChanged(int)));
        QMetaObject::connectSlotsByName(widget);
    }

    void retranslateUi(QWidget* widget)
    {
        auto tr = [](const char* text) { return QCoreApplication::translate("IntSlider", text); };
        widget->setWindowTitle(tr("Form"));
        label->setText(tr("TextLabel"));
        toolButton->setText(tr("..."));
    }
};

} // namespace Form

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

bool IsRandomSeed(const Korvane::InputDescBase& desc) { return desc.identifier == "$randomseed"; }

} // namespace

IntSliderWidget::IntSliderWidget() : BaseInputController(nullptr), form_(std::make_unique<Form::IntSlider>())
{
    form_->setupUi(this);
    form_->intSlider->setStyleSheet(MakeSliderStyleSheet());
}

IntSliderWidget::~IntSliderWidget() = default;

// Null when nothing is bound or the bound input is not an integer one; callers test for that
// before touching the description.
Korvane::InputInstanceNumerical<int>* IntSliderWidget::IntInput() const
{
    return dynamic_cast<Korvane::InputInstanceNumerical<int>*>(GetInput());
}

// Callers hold an UpdatingScope. Each control limits the value to its own range: with a slider
// range of 0 to 10 and an unclamped spin box, 50 shows as 10 on the slider and 50 in the spin box.
void IntSliderWidget::ShowValue(int v)
{
    form_->intSlider->setValue(v);
    form_->spinBox->setValue(v);
}

// An input of another type is still bound in the base class, but the controls then stay as the
// form made them.
void IntSliderWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    auto* bound = IntInput();
    if (bound == nullptr) {
        return;
    }
    const Korvane::InputDescNumerical<int>& desc = *bound->numericalDesc();
    setObjectName("DynamicParamRollup");
    QString identifier = QString::fromUtf8(desc.identifier.c_str());
    form_->intSlider->setObjectName(identifier);
    form_->spinBox->setObjectName(identifier);
    form_->label->setText(IsRandomSeed(desc) ? QStringLiteral("Random Seed") : QString::fromUtf8(desc.label.c_str()));
    form_->intSlider->setSingleStep(1);
    form_->spinBox->setSingleStep(1);
    {
        // Changing a range can move a control's current value and emit valueChanged; the scope
        // keeps such a signal from overwriting the input before its value is shown.
        UpdatingScope updating(*this);
        if (IsRandomSeed(desc)) {
            // The random seed ignores the description's maximum and clamp flag: both controls run
            // from its minimum up to the largest int.
            form_->spinBox->setMaximum(kIntMax);
            form_->intSlider->setMaximum(kIntMax);
            form_->spinBox->setMinimum(desc.minimum);
            form_->intSlider->setMinimum(desc.minimum);
        } else {
            form_->intSlider->setMaximum(desc.maximum);
            form_->intSlider->setMinimum(desc.minimum);
            // The clamp flag decides only the spin box's limits. With a range of 0 to 10 it
            // accepts 0 to 10 when clamped and every int otherwise, while the slider starts at 0
            // to 10 in both cases.
            form_->spinBox->setMaximum(desc.clamp ? desc.maximum : kIntMax);
            form_->spinBox->setMinimum(desc.clamp ? desc.minimum : kIntMin);
        }
        ShowValue(bound->value());
    }
    form_->intSlider->setToolTip(QString::fromUtf8(desc.description.c_str()));
    SetResetIcon(form_->toolButton);
}

void IntSliderWidget::SliderChanged(int position)
{
    auto* input = IntInput();
    if (IsUpdating() || input == nullptr) {
        return;
    }
    {
        // Without the blocker the spin box would run SpinnerChanged, and one slider move would be
        // stored and written twice.
        QSignalBlocker blocker(form_->spinBox);
        form_->spinBox->setValue(position);
    }
    input->setValue(position);
    WriteToParamBlock(position);
    NotifyOwner();
}

void IntSliderWidget::SpinnerChanged(int value)
{
    auto* input = IntInput();
    if (IsUpdating() || input == nullptr) {
        return;
    }
    const Korvane::InputDescNumerical<int>& desc = *input->numericalDesc();
    if (!desc.clamp && !IsRandomSeed(desc)) {
        form_->intSlider->setMaximum(std::max(desc.maximum, value));
        form_->intSlider->setMinimum(std::min(desc.minimum, value));
    }
    {
        // Blocked because the slider may stop at its end: its signal would run SliderChanged and
        // store that limited position instead of the typed value.
        QSignalBlocker blocker(form_->intSlider);
        form_->intSlider->setValue(value);
    }
    input->setValue(value);
    WriteToParamBlock(value);
    NotifyOwner();
}

// The controls change under the updating flag, so a reset causes one write to the block and one
// notification rather than one per control.
void IntSliderWidget::ResetDefault()
{
    auto* input = IntInput();
    if (input == nullptr) {
        return;
    }
    int d = input->numericalDesc()->defaultValue;
    {
        UpdatingScope updating(*this);
        ShowValue(d);
    }
    input->restoreDefault();
    WriteToParamBlock(d);
    NotifyOwner();
}

// A value of another type is reported and dropped before the input, the controls or the block
// change.
void IntSliderWidget::SetFromValue(const FPValue& value)
{
    if (value.type != TYPE_INT && value.type != TYPE_INT_BR) {
        ReportMismatch(u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR");
        return;
    }
    int v = value.i;
    // The script setters hand the by-reference form; the input takes the
    // plain one.
    FPValue plain;
    plain.Load(TYPE_INT, v);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), plain);
    {
        UpdatingScope updating(*this);
        ShowValue(v);
    }
    WriteToParamBlock(v);
    NotifyOwner();
}

// Neither writes to the block nor notifies the owner, so a refresh does not come back as an edit.
void IntSliderWidget::RefreshFromParamBlock(TimeValue t)
{
    float animated = 0.0f;
    int v = 0;
    bool fromController = false;
    // Gives either a float from a controller or the stored integer; fromController tells which of
    // the two to use.
    ReadParamValue(t, animated, v, fromController);
    if (fromController) {
        // Rounded, not limited: the input takes the controller's value; only
        // the slider shows its nearest end.
        v = BaseInputController::TruncToSliderInt(
            RoundToSliderInt(animated, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    FPValue value;
    value.Load(TYPE_INT, v);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    {
        // The flag also protects values outside the range: if the block holds 50 and the spin box
        // is clamped to 10, the displayed 10 is not stored back.
        UpdatingScope updating(*this);
        ShowValue(v);
    }
    value.Free();
}

void IntSliderWidget::RefreshFromHost(TimeValue t) { RefreshFromParamBlock(t); }

// Passes the value in both forms, the counterpart of the float and int that ReadParamValue fills.
// The float is exact up to 16777216; 16777217 already rounds to 16777216.
void IntSliderWidget::WriteToParamBlock(int value) { WriteParamValue(static_cast<float>(value), value); }

// Replaces the block only; the parameter ID set earlier is kept.
void IntSliderWidget::AcceptParamBlock(ReferenceMaker*, IParamBlock2* block) { SetParamBlock(block, GetParamID()); }

// Switches the four controls one by one and leaves the visibility of the widget itself alone.
void IntSliderWidget::SetControlsVisible(bool visible)
{
    form_->intSlider->setVisible(visible);
    form_->spinBox->setVisible(visible);
    form_->label->setVisible(visible);
    form_->toolButton->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
