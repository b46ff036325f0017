// A combo box that takes the mouse wheel only while it has keyboard focus
// (see SliderEditWidget).
#pragma once

#include <QComboBox>

namespace Zel::Max::UI::Widgets {

class ComboBoxEditWidget : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBoxEditWidget(QWidget* parent = nullptr) : QComboBox(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace Zel::Max::UI::Widgets
