#include "plugin/ui/float_slider_widget.h"

#include "plugin/nodes/graph_node_param_manager.h"
#include "plugin/ui/input_widget_form.h"
#include "plugin/ui/slider_edit_widget.h"
#include "plugin/ui/style_sheets.h"

#include "framework/model/input_instance_numerical.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace Zel::Max::UI::Widgets {

namespace Form {

struct FloatInput {
    QGridLayout* gridLayout_2 = nullptr;
    QLabel* label = nullptr;
    QGridLayout* gridLayout = nullptr;
    QDoubleSpinBox* doubleSpinBox = nullptr;
    SliderEditWidget* floatSlider = nullptr;
    QToolButton* toolButton = nullptr;

    void setupUi(QWidget* widget)
    {
        if (widget->objectName().isEmpty()) {
            widget->setObjectName("FloatInput");
        }
        widget->resize(370, 62);
        gridLayout_2 = new QGridLayout(widget);
        gridLayout_2->setObjectName("gridLayout_2");
        label = new QLabel(widget);
        label->setObjectName("label");
        QSizePolicy labelPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        labelPolicy.setHorizontalStretch(0);
        labelPolicy.setVerticalStretch(0);
        labelPolicy.setHeightForWidth(label->sizePolicy().hasHeightForWidth());
        label->setSizePolicy(labelPolicy);
        label->setMinimumSize(QSize(90, 0));
        label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        gridLayout_2->addWidget(label, 0, 0, 1, 1);

        gridLayout = new QGridLayout();
        gridLayout->setObjectName("gridLayout");
        doubleSpinBox = new QDoubleSpinBox(widget);
        doubleSpinBox->setObjectName("doubleSpinBox");
        doubleSpinBox->setMinimumSize(QSize(70, 0));
        doubleSpinBox->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        doubleSpinBox->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        gridLayout->addWidget(doubleSpinBox, 0, 0, 1, 1);
        floatSlider = new SliderEditWidget(widget);
        floatSlider->setObjectName("floatSlider");
        QSizePolicy sliderPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sliderPolicy.setHorizontalStretch(0);
        sliderPolicy.setVerticalStretch(0);
        floatSlider->setSizePolicy(sliderPolicy);
        floatSlider->setMinimumSize(QSize(32, 0));
        floatSlider->setAutoFillBackground(false);
        floatSlider->setValue(20);
        floatSlider->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(floatSlider, 0, 1, 1, 1);
        toolButton = MakeResetButton(widget, "../resources/ResetIcon.png");
        gridLayout->addWidget(toolButton, 0, 2, 1, 1);
        gridLayout_2->addLayout(gridLayout, 1, 0, 1, 1);

        retranslateUi(widget);
        QObject::connect(floatSlider, SIGNAL(valueChanged(int)), widget, SLOT(SliderChanged(int)));
        QObject::connect(doubleSpinBox, SIGNAL(editingFinished()), widget, SLOT(SpinnerChanged()));
        QObject::connect(toolButton, SIGNAL(pressed()), widget, SLOT(ResetDefault()));
        QMetaObject::connectSlotsByName(widget);
    }

    void retranslateUi(QWidget* widget)
    {
        auto tr = [](const char* text) { return QCoreApplication::translate("FloatInput", text); };
        widget->setWindowTitle(tr("Form"));
        label->setText(tr("TextLabel"));
        toolButton->setText(tr("..."));
    }
};

} // namespace Form

namespace {

// The spin box never limits the value itself.
constexpr double kSpinLimit = std::numeric_limits<double>::max();
constexpr float kLargestFloat = std::numeric_limits<float>::max();

} // namespace

FloatSliderWidget::FloatSliderWidget() : BaseInputController(nullptr), form_(std::make_unique<Form::FloatInput>())
{
    form_->setupUi(this);
    form_->floatSlider->setStyleSheet(MakeSliderStyleSheet());
}

FloatSliderWidget::~FloatSliderWidget() = default;

Korvane::InputInstanceNumerical<float>* FloatSliderWidget::FloatInput() const
{
    return dynamic_cast<Korvane::InputInstanceNumerical<float>*>(GetInput());
}

void FloatSliderWidget::SetSpinValue(double v)
{
    form_->doubleSpinBox->setValue(v);
    shownSpinValue_ = form_->doubleSpinBox->value();
}

void FloatSliderWidget::ShowValue(float v)
{
    form_->floatSlider->setValue(FloatSliderPosition(v));
    SetSpinValue(v);
}

void FloatSliderWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    auto* bound = FloatInput();
    if (bound == nullptr) {
        return;
    }
    const Korvane::InputDescNumerical<float>& desc = *bound->numericalDesc();
    setObjectName("DynamicParamRollup");
    QString identifier = QString::fromUtf8(desc.identifier.c_str());
    form_->floatSlider->setObjectName(identifier);
    form_->doubleSpinBox->setObjectName(identifier);
    form_->label->setText(identifier == "$time" ? QStringLiteral("Time") : QString::fromUtf8(desc.label.c_str()));
    {
        UpdatingScope updating(*this);
        form_->floatSlider->setSingleStep(1);
        form_->doubleSpinBox->setSingleStep(0.01);
        form_->floatSlider->setMaximum(FloatSliderPosition(desc.maximum));
        form_->floatSlider->setMinimum(FloatSliderPosition(desc.minimum));
        form_->doubleSpinBox->setMaximum(kSpinLimit);
        form_->doubleSpinBox->setMinimum(-kSpinLimit);
        ShowValue(bound->value());
    }
    QString toolTip = QString::fromUtf8(desc.description.c_str());
    form_->floatSlider->setToolTip(toolTip);
    form_->doubleSpinBox->setToolTip(toolTip);
    SetResetIcon(form_->toolButton);
}

void FloatSliderWidget::SliderChanged(int position)
{
    auto* input = FloatInput();
    if (IsUpdating() || input == nullptr) {
        return;
    }
    float v = static_cast<float>(position) * 0.01f;
    input->setValue(v);
    {
        QSignalBlocker blocker(form_->doubleSpinBox);
        SetSpinValue(v);
    }
    WriteToParamBlock(v);
    NotifyOwner();
}

void FloatSliderWidget::SpinnerChanged()
{
    auto* input = FloatInput();
    if (IsUpdating() || input == nullptr) {
        return;
    }
    const Korvane::InputDescNumerical<float>& desc = *input->numericalDesc();
    double typed = form_->doubleSpinBox->value();
    // Unchanged, the spin box shows the input's value rounded to two
    // decimals; a typed value beyond single precision keeps the largest
    // finite float instead of turning infinite.
    float v = typed == shownSpinValue_ ? input->value()
                                       : static_cast<float>(std::clamp(typed, -double(kLargestFloat),
                                                                       double(kLargestFloat)));
    if (desc.clamp) {
        v = std::min(v, desc.maximum);
        v = std::max(v, desc.minimum);
    } else {
        form_->floatSlider->setMaximum(FloatSliderPosition(std::max(desc.maximum, v)));
        form_->floatSlider->setMinimum(FloatSliderPosition(std::min(desc.minimum, v)));
    }
    {
        QSignalBlocker blocker(form_->doubleSpinBox);
        SetSpinValue(v);
    }
    input->setValue(v);
    {
        QSignalBlocker blocker(form_->floatSlider);
        form_->floatSlider->setValue(FloatSliderPosition(v));
    }
    WriteToParamBlock(v);
    NotifyOwner();
}

void FloatSliderWidget::ResetDefault()
{
    auto* input = FloatInput();
    if (input == nullptr) {
        return;
    }
    float d = input->numericalDesc()->defaultValue;
    {
        UpdatingScope updating(*this);
        ShowValue(d);
    }
    input->restoreDefault();
    WriteToParamBlock(d);
    NotifyOwner();
}

void FloatSliderWidget::SetFromValue(const FPValue& value)
{
    if (value.type != TYPE_FLOAT && value.type != TYPE_FLOAT_BR) {
        ReportMismatch(u"Mismatch Type - Expected ParamType::TYPE_FLOATorParamType2::TYPE_FLOAT_BR");
        return;
    }
    float x = value.f;
    // The script setters hand the by-reference form; the input takes the
    // plain one.
    FPValue plain;
    plain.Load(TYPE_FLOAT, x);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), plain);
    {
        UpdatingScope updating(*this);
        ShowValue(x);
    }
    WriteToParamBlock(x);
    NotifyOwner();
}

void FloatSliderWidget::RefreshFromParamBlock(TimeValue t)
{
    float v = 0.0f;
    bool fromController = false;
    ReadParamValue(t, v, v, fromController);
    FPValue value;
    value.Load(TYPE_FLOAT, v);
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    {
        UpdatingScope updating(*this);
        ShowValue(v);
    }
    value.Free();
}

void FloatSliderWidget::RefreshFromHost(TimeValue t) { RefreshFromParamBlock(t); }

void FloatSliderWidget::WriteToParamBlock(float value) { WriteParamValue(value, value); }

void FloatSliderWidget::AcceptParamBlock(ReferenceMaker*, IParamBlock2* block) { SetParamBlock(block, GetParamID()); }

void FloatSliderWidget::SetControlsVisible(bool visible)
{
    form_->floatSlider->setVisible(visible);
    form_->doubleSpinBox->setVisible(visible);
    form_->label->setVisible(visible);
    form_->toolButton->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
