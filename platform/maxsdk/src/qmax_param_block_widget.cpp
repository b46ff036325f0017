/*
 * Passes the parent and window flags on to QWidget.
 */
#include <Qt/QMaxParamBlockWidget.h>

namespace MaxSDK {

QMaxParamBlockWidget::QMaxParamBlockWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

QMaxParamBlockWidget::~QMaxParamBlockWidget() = default;

} // namespace MaxSDK
