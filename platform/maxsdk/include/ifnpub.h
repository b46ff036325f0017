// Function publishing: interfaces that the host finds by Interface_ID. This
// header holds their common base and the core-interface registry; the
// published-function machinery builds on it.
#pragma once

#include "maxtypes.h"

class MAXSDK_API BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return Interface_ID(0, 0); }
};

class MAXSDK_API FPInterface : public BaseInterface {
public:
    ~FPInterface() override = default;
};

// Core interfaces: process-wide interfaces registered by id. A second
// registration under an id already held is refused (false).
MAXSDK_API bool RegisterCOREInterface(FPInterface* fpInterface);
MAXSDK_API void UnRegisterCOREInterface(FPInterface* fpInterface);
MAXSDK_API FPInterface* GetCOREInterface(Interface_ID id);
