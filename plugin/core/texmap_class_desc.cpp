/*
 * Fills each cached string while it is still null, so no resource is loaded at construction. The
 * returned pointers refer to the descriptor's own members and are usable while it lives.
 */
#include "plugin/core/texmap_class_desc.h"

#include "plugin/core/plugin_library.h"
#include "plugin/core/resource_strings.h"

namespace Zel::Max::Attributes {

const MCHAR* PluginClassDesc::ClassName()
{
    if (className_.isNull()) {
        className_ = LoadResourceString(classNameId_);
    }
    return className_.data();
}

const MCHAR* PluginClassDesc::Category()
{
    if (category_.isNull()) {
        category_ = LoadResourceString(categoryId_);
    }
    return category_.data();
}

HINSTANCE PluginClassDesc::HInstance() { return GetPluginModule(); }

} // namespace Zel::Max::Attributes
