// The framework's registries for programs without static objects of their
// own to keep them among (the connector's tests); the plug-in defines them
// in its translation unit of static objects instead.
#include "connector/framework/framework_registries.h"

namespace Quintaria::Connector::Framework::Details {

FrameworkRegistries theFrameworkRegistries;

} // namespace Quintaria::Connector::Framework::Details
