// A text field that turns the host's keyboard shortcuts off while it has
// focus, so typed keys reach the field instead of the host's commands, and
// on again when it loses focus.
#pragma once

#include <QTextEdit>

namespace Zel::Max::UI::Widgets {

class TextInputWidget : public QTextEdit {
    Q_OBJECT

public:
    explicit TextInputWidget(QWidget* parent = nullptr) : QTextEdit(parent) {}

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace Zel::Max::UI::Widgets
