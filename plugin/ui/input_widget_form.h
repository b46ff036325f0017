// Pieces the input widgets' forms share: the reset button as the forms make
// it, and the host icon it takes once the widget is bound.
#pragma once

#include <QToolButton>

namespace Zel::Max::UI::Widgets {

// A QToolButton "toolButton" of the widget with the form's icon file (which
// binding replaces) and text "...".
QToolButton* MakeResetButton(QWidget* widget, const char* iconFile);
// The host's reset icon (":/PivotReset.png") in place of the form's.
void SetResetIcon(QToolButton* button);

} // namespace Zel::Max::UI::Widgets
