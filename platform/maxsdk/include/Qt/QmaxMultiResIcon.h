// Host icons by name. The host keeps its icons in several resolutions and
// themes; the stand-in keeps one drawing of each icon it has as a resource
// of its library (":/PivotReset.png"), answers a name it lacks with a null
// icon, and records the names asked for (HostControl::IconNamesLoaded).
// Needs a running QGuiApplication.
#pragma once

#include "../maxtypes.h"

#include <QIcon>
#include <QString>

namespace MaxSDK {

MAXSDK_API QIcon LoadMaxMultiResIcon(const QString& iconName);

} // namespace MaxSDK
