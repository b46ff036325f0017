#include "plugin/ui/slider_edit_widget.h"

namespace Zel::Max::UI::Widgets {

void SliderEditWidget::wheelEvent(QWheelEvent* event)
{
    // Without focus the event is left alone: not taken, not refused.
    if (hasFocus()) {
        QAbstractSlider::wheelEvent(event);
    }
}

} // namespace Zel::Max::UI::Widgets
