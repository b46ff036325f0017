#include "plugin/core/qntar_filepath_pb_accessor.h"

namespace Zel::Max::Attributes {

namespace {
QntarFilepathPBAccessor theQntarFilepathPBAccessor;
} // namespace

QntarFilepathPBAccessor* GetQntarFilepathPBAccessor() { return &theQntarFilepathPBAccessor; }

} // namespace Zel::Max::Attributes
