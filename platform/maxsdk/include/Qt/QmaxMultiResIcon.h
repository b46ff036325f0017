// Host icons by name. The host keeps its icons in several resolutions and
// themes; the stand-in answers every name with an icon of its own (a small
// square, so the icon is never null) and records the names asked for
// (HostControl::IconNamesLoaded). Needs a running QGuiApplication.
#pragma once

#include "../maxtypes.h"

#include <QIcon>
#include <QString>

namespace MaxSDK {

MAXSDK_API QIcon LoadMaxMultiResIcon(const QString& iconName);

} // namespace MaxSDK
