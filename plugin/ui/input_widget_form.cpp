/*
 * Creates the reset button as a child of the given widget, which thereby owns it, and later
 * replaces the button's icon with one loaded from the host.
 */
#include "plugin/ui/input_widget_form.h"

#include <Qt/QmaxMultiResIcon.h>

#include <QIcon>

namespace Zel::Max::UI::Widgets {

QToolButton* MakeResetButton(QWidget* widget, const char* iconFile)
{
    auto* button = new QToolButton(widget);
    button->setObjectName("toolButton");
    QIcon icon;
    icon.addFile(QString::fromUtf8(iconFile), QSize(), QIcon::Normal, QIcon::Off);
    button->setIcon(icon);
    return button;
}

void SetResetIcon(QToolButton* button) { button->setIcon(MaxSDK::LoadMaxMultiResIcon(":/PivotReset.png")); }

} // namespace Zel::Max::UI::Widgets
