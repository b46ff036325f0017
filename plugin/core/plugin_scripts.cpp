/*
 * Runs script files below the install root and escapes text for generated script lines.
 */
#include "plugin/core/plugin_scripts.h"

#include "plugin/core/install_info.h"

#include <maxscript.h>

namespace Zel::Max {

bool RunPluginScript(const MSTR& relativePath)
{
    MSTR path = InstallRoot() + relativePath;
    MSTR errorText;
    return filein_script_ex(path.data(), errorText, false) == 1;
}

MSTR EscapeForScriptString(const MSTR& text)
{
    std::u16string escaped;
    escaped.reserve(text.str().size());
    for (char16_t c : text.str()) {
        // Escaping in a single pass keeps added backslashes from being doubled again: a\b becomes
        // a\\b.
        if (c == u'\\' || c == u'"') {
            escaped += u'\\';
        }
        escaped += c;
    }
    return MSTR(escaped);
}

} // namespace Zel::Max
