// Qt style sheets coloured from the host's user-interface colours. Every call
// asks the host's colour manager again, so a widget built after the user
// changed the colour scheme takes the new colours; widgets already built keep
// theirs.
#pragma once

#include <maxtypes.h>

#include <QString>

#include <string>

namespace Zel::Max::UI {

// "rgb(r,g,b);" of a COLORREF (red in the low byte), decimal components.
std::string ColorToCssRgb(COLORREF color);

// The colour swatch of the colour input widget.
QString MakeWidgetStyleSheet();
// The value labels of the settings dialog.
QString MakeLabelStyleSheet();
// The settings dialog's sliders: a 60-pixel handle.
QString MakeWideSliderStyleSheet();
// The slider of every numeric input widget: an 8-pixel handle.
QString MakeSliderStyleSheet();

} // namespace Zel::Max::UI
