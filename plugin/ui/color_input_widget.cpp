/*
 * Shows a float input of three or four components as a colour swatch with a label and a reset
 * button. A change of the swatch goes to the owner's setInputColor, which leads back into
 * SetFromValue, and after that into the parameter block. That road loses alpha, so binding,
 * resetting and refreshing a four-component input block the swatch's signal, and the last two set
 * the input directly. Refreshes also raise the updating flag, which holds back block writes.
 */
#include "plugin/ui/color_input_widget.h"

#include "plugin/ui/style_sheets.h"

#include "framework/model/input_instance_numerical.h"
#include "framework/model/math_vector.h"
#include "plugin/nodes/graph_node_param_manager.h"
#include "plugin/nodes/i_graph_node.h"

#include <Qt/QmaxMultiResIcon.h>
#include <paramtype.h>

#include <QCoreApplication>
#include <QSignalBlocker>

namespace Zel::Max::UI::Widgets {

namespace {

using Float3Input = Korvane::InputInstanceNumerical<Korvane::Math::Vector3<float>>;
using Float4Input = Korvane::InputInstanceNumerical<Korvane::Math::Vector4<float>>;

// Passes the length along, so the text needs no terminating zero.
QString FromUtf8(const Korvane::Text& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ColorInputWidget::ColorInputWidget()
    : BaseInputController(nullptr)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("ColorInput"));
    }
    resize(370, 59);
    grid_ = new QGridLayout(this);
    grid_->setObjectName(QStringLiteral("gridLayout"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    grid_->addWidget(label_, 0, 0);
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("toolButton"));
    grid_->addWidget(reset_, 1, 1);
    setWindowTitle(QCoreApplication::translate("ColorInput", "Form"));
    label_->setText(QCoreApplication::translate("ColorInput", "TextLabel"));
    reset_->setText(QCoreApplication::translate("ColorInput", "..."));
    connect(reset_, &QToolButton::pressed, this, &ColorInputWidget::ResetDefault);

    // Has no parent until BindInput adds it to the grid, which makes it a child of this widget; up
    // to then the destructor must delete it.
    swatch_ = new MaxSDK::QMaxColorSwatch();
    connect(swatch_, &MaxSDK::QMaxColorSwatch::valueChanged, this, &ColorInputWidget::ColorChanged);
    swatch_->setStyleSheet(MakeWidgetStyleSheet());
}

ColorInputWidget::~ColorInputWidget()
{
    // Never bound: the swatch was not handed to the grid.
    if (swatch_->parent() == nullptr) {
        delete swatch_;
    }
}

void ColorInputWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    if (GetInput() == nullptr) {
        return;
    }
    setObjectName(QStringLiteral("DynamicParamRollup"));
    // Opaque black remains for an input that is neither of the two types below. A three-component
    // input gets alpha 1: (0.2, 0.4, 0.6) shows as (0.2, 0.4, 0.6, 1).
    AColor color(0.0f, 0.0f, 0.0f, 1.0f);
    if (const auto* float3 = dynamic_cast<const Float3Input*>(GetInput())) {
        const auto& v = float3->value();
        color = AColor(v.x, v.y, v.z, 1.0f);
    } else if (const auto* float4 = dynamic_cast<const Float4Input*>(GetInput())) {
        const auto& v = float4->value();
        color = AColor(v.x, v.y, v.z, v.w);
    }
    const Korvane::InputDescBase& desc = *GetInput()->desc();
    label_->setText(FromUtf8(desc.label));
    {
        // Showing the input's colour is not a change: reported, it would go
        // through setInputColor, which drops alpha, and into the block.
        QSignalBlocker blocker(swatch_);
        swatch_->setValue(color);
    }
    // Takes the free cell below the label and beside the reset button, and hands the swatch's
    // ownership to this widget.
    grid_->addWidget(swatch_, 1, 0, 1, 1);
    swatch_->setToolTip(FromUtf8(desc.description));
    reset_->setIcon(MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/PivotReset.png")));
}

// True means that the call was made, not that the colour was accepted. Without an owner, an input
// or the owner's interface nothing happens and the answer is false.
bool ColorInputWidget::CallSetInputColor(const AColor& color)
{
    Animatable* owner = GetOwnerNode();
    if (owner == nullptr || GetInput() == nullptr) {
        return false;
    }
    // The owner's own script function: it hands the colour (alpha dropped)
    // by the input's identifier to the parameter manager, which comes back
    // to this widget's SetFromValue.
    auto* texMap = static_cast<Commands::IGraphNode*>(owner->GetInterface(IQUINTARIATEXMAP_INTERFACE_ID));
    if (texMap == nullptr) {
        return false;
    }
    const Korvane::Text& identifier = GetInput()->desc()->identifier;
    texMap->setInputColor(Color(color.r, color.g, color.b),
                          CStr(std::string_view(identifier.data(), identifier.size())).ToWStr());
    return true;
}

void ColorInputWidget::ColorChanged()
{
    const AColor color = swatch_->value();
    // When the input could not be reached the block is left alone too, so the two do not drift
    // apart.
    if (!CallSetInputColor(color)) {
        return;
    }
    // Read again instead of using the copy from above: the call came back through SetFromValue,
    // which sets the swatch, and the block should get what the swatch shows now.
    WriteToParamBlock(swatch_->value());
}

// The value carries its colour by pointer, so a null pointer is reported as a mismatch just like a
// wrong type. TYPE_COLOR has no alpha and is taken as opaque. The block is not written here
// directly; that happens in ColorChanged when the swatch reports its change.
void ColorInputWidget::SetFromValue(const FPValue& value)
{
    AColor color;
    if (value.type == TYPE_COLOR && value.clr != nullptr) {
        color = AColor(*value.clr, 1.0f);
    } else if (value.type == TYPE_FRGBA && value.aclr != nullptr) {
        color = *value.aclr;
    } else {
        ReportMismatch(u"Mismatch Type - Expected TYPE_COLOR or TYPE_FRGBA");
        return;
    }
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    swatch_->setValue(color);
    NotifyOwner();
}

void ColorInputWidget::ResetDefault()
{
    AColor color;
    if (const auto* float3 = dynamic_cast<Float3Input*>(GetInput())) {
        const auto& d = float3->numericalDesc()->defaultValue;
        color = AColor(d.x, d.y, d.z, 1.0f);
    } else if (const auto* float4 = dynamic_cast<Float4Input*>(GetInput())) {
        const auto& d = float4->numericalDesc()->defaultValue;
        color = AColor(d.x, d.y, d.z, d.w);
    } else {
        // An input of another type has no default to show; the owner is still notified, but input,
        // swatch and block stay as they are.
        NotifyOwner();
        return;
    }
    {
        // The default goes to the input and the block below, alpha
        // included; reported, the swatch's change would first set the input
        // through setInputColor without alpha.
        QSignalBlocker blocker(swatch_);
        swatch_->setValue(color);
    }
    GetInput()->restoreDefault();
    // With the signal blocked, nothing else writes the block. A default of (1, 1, 1, 0.5) is
    // passed on with its 0.5.
    WriteToParamBlock(swatch_->value());
    NotifyOwner();
}

void ColorInputWidget::RefreshFromParamBlock(TimeValue t)
{
    // Opaque black is what gets shown and applied when neither a controller nor a block supplies a
    // value.
    AColor controllerValue(0.0f, 0.0f, 0.0f, 1.0f);
    AColor blockValue = controllerValue;
    bool fromController = false;
    ReadParamValue(t, controllerValue, blockValue, fromController);
    const AColor color = fromController ? controllerValue : blockValue;
    // Must be raised before the swatch is touched and last to the end of the method: the swatch's
    // signal and the way through setInputColor can both reach WriteToParamBlock, which then writes
    // nothing.
    UpdatingScope updating(*this);
    if (dynamic_cast<const Float4Input*>(GetInput()) != nullptr) {
        // setInputColor carries no alpha: a four-component input takes the
        // block's colour whole, so what renders does not depend on whether
        // the editor is open. The swatch's change, reported, would go
        // through setInputColor.
        FPValue value;
        value.Load(TYPE_FRGBA, color);
        Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
        {
            QSignalBlocker blocker(swatch_);
            swatch_->setValue(color);
        }
        // Needed on this branch because the input was set directly; on the other one, SetFromValue
        // notifies the owner.
        NotifyOwner();
        return;
    }
    swatch_->setValue(color);
    // Called directly so that the input receives the colour even if the swatch reports no change.
    CallSetInputColor(swatch_->value());
}

void ColorInputWidget::WriteToParamBlock(const AColor& color)
{
    WriteParamValue(color, color);
}

// Keeps the parameter id already set (0 if none was) and has the base look up its index in the new
// block.
void ColorInputWidget::AcceptParamBlock(ReferenceMaker*, IParamBlock2* block)
{
    SetParamBlock(block, GetParamID());
}

// Meant for use after BindInput: a swatch that still has no parent would open as a window of its
// own when shown.
void ColorInputWidget::SetControlsVisible(bool visible)
{
    swatch_->setVisible(visible);
    label_->setVisible(visible);
    reset_->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
