/*
 * Switches the host's accelerators as focus comes and goes, then lets QTextEdit handle the event
 * as usual.
 */
#include "plugin/ui/text_input_widget.h"

#include <maxapi.h>

namespace Zel::Max::UI::Widgets {

void TextInputWidget::focusInEvent(QFocusEvent* event)
{
    DisableAccelerators();
    QTextEdit::focusInEvent(event);
}

void TextInputWidget::focusOutEvent(QFocusEvent* event)
{
    EnableAccelerators();
    QTextEdit::focusOutEvent(event);
}

} // namespace Zel::Max::UI::Widgets
