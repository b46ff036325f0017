/*
 * Shows an integer input as a check box and keeps box, input and parameter block in step. Clicks,
 * script values and the reset button each set the input and the box, write the block and then
 * notify the owner. RefreshFromParamBlock goes the other way, from the block or its controller to
 * the input and the box, under the updating flag. Changing the box in code emits toggled as a
 * click does, so BoolValueChanged can run inside the other methods unless the signal is blocked.
 */
#include "plugin/ui/bool_input_widget.h"

#include "plugin/nodes/graph_node_param_manager.h"
#include "plugin/ui/input_widget_form.h"

#include "framework/model/input_instance_numerical.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

namespace Zel::Max::UI::Widgets {

namespace Form {

// One grid row of label, check box and reset button. The controls are children of the widget
// passed in, which deletes them.
struct BoolInput {
    QGridLayout* gridLayout = nullptr;
    QLabel* label = nullptr;
    QCheckBox* checkBox = nullptr;
    QToolButton* toolButton = nullptr;

    void setupUi(QWidget* widget)
    {
        if (widget->objectName().isEmpty()) {
            widget->setObjectName("BoolInput");
        }
        widget->resize(370, 40);
        gridLayout = new QGridLayout(widget);
        gridLayout->setObjectName("gridLayout");
        label = new QLabel(widget);
        label->setObjectName("label");
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(label, 0, 0, 1, 1);
        checkBox = new QCheckBox(widget);
        checkBox->setObjectName("checkBox");
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        policy.setHorizontalStretch(0);
        policy.setVerticalStretch(0);
        policy.setHeightForWidth(checkBox->sizePolicy().hasHeightForWidth());
        checkBox->setSizePolicy(policy);
        gridLayout->addWidget(checkBox, 0, 1, 1, 1);
        toolButton = MakeResetButton(widget, "../resources/ResetIcon.png");
        gridLayout->addWidget(toolButton, 0, 2, 1, 1);

        retranslateUi(widget);
        // The reset acts when the button goes down, not on release. Both connections find their
        // slots by name at run time, so the widget must declare ResetDefault and BoolValueChanged
        // as slots.
        QObject::connect(toolButton, SIGNAL(pressed()), widget, SLOT(ResetDefault()));
        QObject::connect(checkBox, SIGNAL(toggled(bool)), widget, SLOT(BoolValueChanged(bool)));
        QMetaObject::connectSlotsByName(widget);
    }

    void retranslateUi(QWidget* widget)
    {
        auto tr = [](const char* text) { return QCoreApplication::translate("BoolInput", text); };
        widget->setWindowTitle(tr("Form"));
        // A placeholder until BindInput sets the input's label; running retranslateUi after that
        // would put the placeholder back.
        label->setText(tr("TextLabel"));
        checkBox->setText(QString());
        toolButton->setText(tr("..."));
    }
};

} // namespace Form

BoolInputWidget::BoolInputWidget() : BaseInputController(nullptr), form_(std::make_unique<Form::BoolInput>())
{
    form_->setupUi(this);
}

BoolInputWidget::~BoolInputWidget() = default;

// Null while nothing is bound and also when the bound input holds another value type; callers must
// test it.
Korvane::InputInstanceNumerical<int>* BoolInputWidget::IntInput() const
{
    return dynamic_cast<Korvane::InputInstanceNumerical<int>*>(GetInput());
}

// The check state is the value times two (0 unchecked, 2 checked).
void BoolInputWidget::ShowValue(int value)
{
    // Any non-zero value shows as checked. Setting the state the box already has emits no toggled
    // signal, which ends the recursion between BoolValueChanged and this method.
    form_->checkBox->setCheckState(static_cast<Qt::CheckState>(value != 0 ? Qt::Checked : Qt::Unchecked));
}

// A second call does not rebind: the base keeps the first input, and the controls are filled from
// that one again.
void BoolInputWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    auto* bound = IntInput();
    if (bound == nullptr) {
        return;
    }
    const Korvane::InputDescBase& desc = *bound->desc();
    setObjectName("DynamicParamRollup");
    form_->checkBox->setObjectName(QString::fromUtf8(desc.identifier.c_str()));
    form_->label->setText(QString::fromUtf8(desc.label.c_str()));
    {
        // Showing the input's value is not an edit: reported, it would write
        // the parameter (and key an animated one at a non-zero time).
        QSignalBlocker blocker(form_->checkBox);
        ShowValue(bound->value());
    }
    form_->checkBox->setToolTip(QString::fromUtf8(desc.description.c_str()));
    SetResetIcon(form_->toolButton);
}

void BoolInputWidget::BoolValueChanged(bool checked)
{
    auto* input = IntInput();
    if (input == nullptr) {
        return;
    }
    int value = checked ? 1 : 0;
    input->setValue(value);
    ShowValue(value);
    WriteToParamBlock(value);
    // Comes last so that the visibility update and the render find the new value in the input.
    NotifyOwner();
}

void BoolInputWidget::ResetDefault()
{
    auto* input = IntInput();
    if (input == nullptr) {
        return;
    }
    int d = input->numericalDesc()->defaultValue;
    // If this changes the box, BoolValueChanged runs inside the call and sets the input;
    // restoreDefault comes after it and so has the last word on the input.
    ShowValue(d);
    input->restoreDefault();
    WriteToParamBlock(d);
    NotifyOwner();
}

void BoolInputWidget::SetFromValue(const FPValue& value)
{
    if (value.type != TYPE_BOOL) {
        ReportMismatch(u"Mismatch Type - Expected ParamType::TYPE_BOOL");
        return;
    }
    // Only the lowest byte counts for the box and the block: 1 gives 1, 256 gives 0.
    int b = static_cast<unsigned char>(value.i);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    ShowValue(b);
    WriteToParamBlock(b);
    NotifyOwner();
}

void BoolInputWidget::RefreshFromParamBlock(TimeValue t)
{
    float animated = 0.0f;
    // Stays 0 when there is neither a controller nor a block, and that 0 is then applied to the
    // input and shown.
    int v = 0;
    bool fromController = false;
    ReadParamValue(t, animated, v, fromController);
    if (fromController) {
        // A controller's float counts as true unless it is exactly zero: 0.25 gives 1.
        v = animated != 0.0f ? 1 : 0;
    }
    FPValue value;
    value.Load(TYPE_BOOL, v);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    {
        // If the box changes, BoolValueChanged runs before this scope ends and its
        // WriteToParamBlock returns early. Without the flag, a mere refresh would write the value
        // back at the host's current time.
        UpdatingScope updating(*this);
        ShowValue(v);
    }
    value.Free();
}

void BoolInputWidget::RefreshFromHost(TimeValue t) { RefreshFromParamBlock(t); }

// Controllers of boolean parameters carry floats, as the block itself
// converts them.
void BoolInputWidget::WriteToParamBlock(int value) { WriteParamValue(static_cast<float>(value), value); }

void BoolInputWidget::SetControlsVisible(bool visible)
{
    form_->checkBox->setVisible(visible);
    form_->label->setVisible(visible);
    form_->toolButton->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
