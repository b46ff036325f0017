#include "plugin/ui/combo_input_widget.h"

#include "framework/model/input_instance_numerical.h"
#include "plugin/nodes/graph_node_param_manager.h"

#include <Qt/QmaxMultiResIcon.h>
#include <paramtype.h>

#include <QCoreApplication>
#include <QIcon>
#include <QSignalBlocker>
#include <QSpacerItem>

namespace Zel::Max::UI::Widgets {

namespace {

using IntInput = Korvane::InputInstanceNumerical<int>;

QString FromUtf8(const Korvane::Text& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ComboInputWidget::ComboInputWidget()
    : BaseInputController(nullptr)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("ComboInput"));
    }
    resize(370, 59);
    grid_ = new QGridLayout(this);
    grid_->setObjectName(QStringLiteral("gridLayout"));
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("toolButton"));
    grid_->addWidget(reset_, 1, 2);
    combo_ = new ComboBoxEditWidget(this);
    combo_->setObjectName(QStringLiteral("comboBox"));
    combo_->setFocusPolicy(Qt::StrongFocus);
    combo_->setLayoutDirection(Qt::LeftToRight);
    combo_->setAutoFillBackground(true);
    grid_->addWidget(combo_, 1, 1);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    label_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    grid_->addWidget(label_, 0, 1);
    grid_->addItem(new QSpacerItem(70, 20, QSizePolicy::Maximum, QSizePolicy::Minimum), 1, 0);
    setWindowTitle(QCoreApplication::translate("ComboInput", "Form"));
    reset_->setText(QCoreApplication::translate("ComboInput", "..."));
    label_->setText(QCoreApplication::translate("ComboInput", "TextLabel"));
    connect(reset_, &QToolButton::pressed, this, &ComboInputWidget::ResetDefault);
    connect(combo_, &QComboBox::currentIndexChanged, this, &ComboInputWidget::ComboSelectionChanged);
}

void ComboInputWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    const auto* choice = dynamic_cast<const IntInput*>(GetInput());
    if (choice == nullptr) {
        return;
    }
    setObjectName(QStringLiteral("DynamicParamRollup"));
    const int value = choice->value();
    {
        // Filling and selecting are not choices: the first item added (or a
        // value no item has) must not become the input's value.
        QSignalBlocker blocker(combo_);
        for (const auto& [itemValue, text] : items_) {
            combo_->addItem(QIcon(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), itemValue);
        }
        const Korvane::InputDescBase& desc = *choice->desc();
        label_->setText(FromUtf8(desc.label));
        combo_->setToolTip(FromUtf8(desc.description));
        combo_->setCurrentIndex(combo_->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    reset_->setIcon(MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/PivotReset.png")));
}

void ComboInputWidget::ComboSelectionChanged(int index)
{
    auto* choice = dynamic_cast<IntInput*>(GetInput());
    if (choice == nullptr) {
        return;
    }
    const int value = combo_->itemData(index, Qt::UserRole).toInt();
    choice->setValue(value);
    WriteToParamBlock(value);
    NotifyOwner();
}

void ComboInputWidget::ResetDefault()
{
    auto* choice = dynamic_cast<IntInput*>(GetInput());
    if (choice == nullptr) {
        return;
    }
    const int d = choice->numericalDesc()->defaultValue;
    combo_->setCurrentIndex(combo_->findData(d, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    choice->restoreDefault();
    WriteToParamBlock(d);
    NotifyOwner();
}

void ComboInputWidget::SetFromValue(const FPValue& value)
{
    if (value.type != TYPE_INT && value.type != TYPE_INT_BR) {
        ReportMismatch(u"Mismatch Type - Expected ParamType::TYPE_INTorParamType2::TYPE_INT_BR");
        return;
    }
    const int index = combo_->findData(value.i, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        const Korvane::Text& identifier = GetInput() != nullptr ? GetInput()->desc()->identifier : Korvane::Text();
        const MSTR text = MSTR(u"Attempted to set combobox property: ")
            + CStr(std::string_view(identifier.data(), identifier.size())).ToWStr()
            + MSTR(u" to a value out of its range.");
        ReportMismatch(text.data());
        return;
    }
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    combo_->setCurrentIndex(index);
    WriteToParamBlock(value.i);
    NotifyOwner();
}

void ComboInputWidget::AcceptParamBlock(ReferenceMaker*, IParamBlock2* block)
{
    SetParamBlock(block, GetParamID());
}

void ComboInputWidget::SetControlsVisible(bool visible)
{
    combo_->setVisible(visible);
    label_->setVisible(visible);
    reset_->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
