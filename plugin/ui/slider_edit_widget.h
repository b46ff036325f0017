// A slider that takes the mouse wheel only while it has keyboard focus, so
// turning the wheel over a rollup scrolls past it instead of changing a
// value by accident; a click gives it focus.
#pragma once

#include <QSlider>

namespace Zel::Max::UI::Widgets {

class SliderEditWidget : public QSlider {
    Q_OBJECT

public:
    explicit SliderEditWidget(QWidget* parent = nullptr) : QSlider(parent) {}

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace Zel::Max::UI::Widgets
