// The host's colour swatch: a small widget that shows a colour with alpha and
// lets the user pick another.
//
// Signal rule: setValue emits valueChanged whenever the value it sets differs
// from the one held, whether the program or the user sets it; setting the
// value already held emits nothing. So a program that sets the swatch sees
// its own change reported once, and a handler that sets the same value back
// ends the exchange.
//
// A click (left button pressed and released over the swatch) opens the
// host's colour picker on the shown colour; the colour the user chooses is
// then set as by setValue, so it is reported the same way. A cancelled
// picker changes nothing.
#pragma once

#include "../acolor.h"
#include "../maxtypes.h"

#include <QMetaType>
#include <QWidget>

namespace MaxSDK {

class MAXSDK_API QMaxColorSwatch : public QWidget {
    Q_OBJECT

public:
    explicit QMaxColorSwatch(QWidget* parent = nullptr);
    ~QMaxColorSwatch() override;

    AColor value() const { return value_; }
    QSize sizeHint() const override;

public Q_SLOTS:
    void setValue(const AColor& value);

Q_SIGNALS:
    void valueChanged(const AColor& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AColor value_ {0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace MaxSDK

Q_DECLARE_METATYPE(AColor)
