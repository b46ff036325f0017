/*
 * Shows a colour as a filled rectangle and asks for a new one when clicked; the answer goes
 * through setValue, which repaints and signals the change.
 */
#include <Qt/QMaxColorSwatch.h>

#include <host_controls.h>

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace MaxSDK {

// Registering the type lets valueChanged carry an AColor through queued connections.
QMaxColorSwatch::QMaxColorSwatch(QWidget* parent) : QWidget(parent) { qRegisterMetaType<AColor>(); }

QMaxColorSwatch::~QMaxColorSwatch() = default;

QSize QMaxColorSwatch::sizeHint() const { return QSize(40, 20); }

void QMaxColorSwatch::setValue(const AColor& value)
{
    // An equal value sends no signal, which ends the echo between widgets connected both ways.
    if (value == value_) {
        return;
    }
    value_ = value;
    update();
    Q_EMIT valueChanged(value_);
}

void QMaxColorSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // Letting go of the button outside the swatch does not open the chooser.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    AColor chosen;
    if (HostControl::AskColor(value_, chosen)) {
        setValue(chosen);
    }
}

void QMaxColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // QColor expects 0 to 1. Only the painted colour is clamped; value_ keeps its range.
    auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    painter.fillRect(rect(), QColor::fromRgbF(unit(value_.r), unit(value_.g), unit(value_.b), unit(value_.a)));
}

} // namespace MaxSDK
