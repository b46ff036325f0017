#include "plugin/ui/combo_box_edit_widget.h"

namespace Zel::Max::UI::Widgets {

void ComboBoxEditWidget::wheelEvent(QWheelEvent* event)
{
    if (hasFocus()) {
        QComboBox::wheelEvent(event);
    }
}

} // namespace Zel::Max::UI::Widgets
