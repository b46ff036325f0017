// IQNTO, the output texture map's script interface: the names of the output
// it shows and of its graph texture map.
#pragma once

#include <ifnpub.h>

namespace Zel::Max::Commands {

#define IQNTO_INTERFACE_ID Interface_ID(0x72f214f0, 0x11d33104)

class IOutputNode : public FPMixinInterface {
public:
    enum FunctionIds { kGetParentGraphName = 0, kGetOutputName = 1 };
};

// The interface's descriptor, a static object of the plug-in.
FPInterfaceDesc* GetOutputNodeInterfaceDesc();

} // namespace Zel::Max::Commands
