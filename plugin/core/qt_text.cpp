/*
 * Both directions pass a pointer with an explicit length, so the text's extent never depends on a
 * terminator.
 */
#include "plugin/core/qt_text.h"

namespace Zel::Max {

QString ToQString(const MSTR& text) { return QString::fromUtf16(text.data(), text.Length()); }

MSTR FromQString(const QString& text)
{
    return MSTR(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

} // namespace Zel::Max
