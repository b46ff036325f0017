/*
 * Defines the package description's virtual destructor out of line, with default member cleanup.
 */
#include "framework/model/package_desc.h"

namespace Korvane {

PackageDesc::~PackageDesc() = default;

} // namespace Korvane
