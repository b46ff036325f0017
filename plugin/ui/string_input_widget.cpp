/*
 * Builds the text field, its label and its reset button, and keeps the field and the bound
 * framework input in step. Typing runs StringChanged, which stores the text in the input and then
 * notifies the owner. Resetting, binding and script values set the field themselves, and the
 * field's change signal brings them through StringChanged as well. The handlers look the input up
 * on each call, so BindInput must have run before an edit is stored.
 */
#include "plugin/ui/string_input_widget.h"

#include "framework/model/input_instance_string.h"
#include "plugin/nodes/graph_node_param_manager.h"

#include <Qt/QmaxMultiResIcon.h>
#include <paramtype.h>

#include <QCoreApplication>

namespace Zel::Max::UI::Widgets {

namespace {

// The length is passed along, so the text needs no terminating null.
QString FromUtf8(const Korvane::Text& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

StringInputWidget::StringInputWidget()
    : BaseInputController(nullptr)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("StringInput"));
    }
    resize(370, 108);
    setFocusPolicy(Qt::StrongFocus);
    grid_ = new QGridLayout(this);
    grid_->setObjectName(QStringLiteral("gridLayout"));
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("label"));
    grid_->addWidget(label_, 0, 0);
    text_ = new TextInputWidget(this);
    text_->setObjectName(QStringLiteral("lineEdit"));
    text_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    grid_->addWidget(text_, 1, 0);
    reset_ = new QToolButton(this);
    reset_->setObjectName(QStringLiteral("toolButton"));
    reset_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid_->addWidget(reset_, 1, 1);
    setWindowTitle(QCoreApplication::translate("StringInput", "Form"));
    label_->setText(QCoreApplication::translate("StringInput", "TextLabel"));
    reset_->setText(QCoreApplication::translate("StringInput", "..."));
    // Programmatic setPlainText calls emit textChanged too, so StringChanged also runs for text
    // that the user did not type.
    connect(text_, &QTextEdit::textChanged, this, &StringInputWidget::StringChanged);
    connect(reset_, &QToolButton::pressed, this, &StringInputWidget::ResetDefault);
}

void StringInputWidget::BindInput(Korvane::InputInstanceBase* input)
{
    BaseInputController::BindInput(input);
    // The cast gives null for no input or one of another kind; the controls then keep their
    // previous contents.
    const auto* textInput = dynamic_cast<const Korvane::InputInstanceString*>(GetInput());
    if (textInput == nullptr) {
        return;
    }
    setObjectName(QStringLiteral("DynamicParamRollup"));
    label_->setText(FromUtf8(textInput->desc()->label));
    // The input is already bound here, so the StringChanged this triggers writes the same text
    // back to it.
    text_->setPlainText(FromUtf8(textInput->text()));
    text_->setToolTip(FromUtf8(textInput->desc()->description));
    reset_->setIcon(MaxSDK::LoadMaxMultiResIcon(QStringLiteral(":/PivotReset.png")));
}

void StringInputWidget::StringChanged()
{
    auto* textInput = dynamic_cast<Korvane::InputInstanceString*>(GetInput());
    if (textInput == nullptr) {
        return;
    }
    // toStdString encodes as UTF-8, the form the input stores.
    lastText_ = text_->toPlainText().toStdString();
    textInput->setText(lastText_);
    WriteToParamBlock();
    NotifyOwner();
}

void StringInputWidget::ResetDefault()
{
    auto* textInput = dynamic_cast<Korvane::InputInstanceString*>(GetInput());
    if (textInput == nullptr) {
        return;
    }
    const Korvane::Text& defaultText = textInput->stringDesc()->defaultText;
    // Copies the default by length into lastText_, so LastText() reports it after a reset.
    lastText_.assign(defaultText.data(), defaultText.size());
    textInput->setText(lastText_);
    text_->setPlainText(QString::fromStdString(lastText_));
    WriteToParamBlock();
    NotifyOwner();
}

void StringInputWidget::SetFromValue(const FPValue& value)
{
    // The type is tested before the pointer is read. On a mismatch or a null string the field and
    // the input stay as they were.
    if (value.type != TYPE_TSTR_BR || value.tstr == nullptr) {
        ReportMismatch(u"Mismatch Type - Expected ParamType2::TYPE_TSTR_BR");
        return;
    }
    Nodes::GraphNodeParamManager::ApplyFPValueToInput(GetInput(), value);
    // The script's UTF-16 text as it is (the field's text is stored as
    // UTF-8 by StringChanged).
    const std::u16string& text = value.tstr->str();
    text_->setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
    WriteToParamBlock();
    NotifyOwner();
}

void StringInputWidget::SetControlsVisible(bool visible)
{
    text_->setVisible(visible);
    label_->setVisible(visible);
    reset_->setVisible(visible);
}

} // namespace Zel::Max::UI::Widgets
