// The parameter accessor of the package path of the "params" block, through
// which choosing a file loads the package. One process-wide object without
// fields.
#pragma once

#include <iparamb2.h>

namespace Zel::Max::Attributes {

class QntarFilepathPBAccessor : public PBAccessor {
};

QntarFilepathPBAccessor* GetQntarFilepathPBAccessor();

} // namespace Zel::Max::Attributes
