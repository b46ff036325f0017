// Host wide text to Qt text and back, unit for unit.
#pragma once

#include <QString>

#include <strclass.h>

namespace Zel::Max {

QString ToQString(const MSTR& text);
MSTR FromQString(const QString& text);

} // namespace Zel::Max
