// The renderer-compatibility interface of material and texture-map classes:
// a class descriptor that carries it tells the host's material browser for
// which renderers its class may be offered. The descriptor loads the
// interface at construction (Init), which enters it in the descriptor's
// interface list under its id.
#pragma once

#include "ifnpub.h"

#define IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID Interface_ID(0x5537445b, 0x70a97e02)

class MAXSDK_API IMtlRender_Compatibility_MtlBase : public FPStaticInterface {
public:
    // Loads the descriptor: the interface id, its internal name
    // "IMtlRender_Compability_MtlBase" and the owning class descriptor.
    void Init(ClassDesc& classDesc);
    // Whether the owner's class works with the renderer of that descriptor.
    virtual bool IsCompatibleWithRenderer(ClassDesc& rendererClassDesc) = 0;
    // A custom icon for the material browser; none by default.
    virtual bool GetCustomMtlBrowserIcon(void*& imageList, int& inactiveIndex, int& activeIndex, int& disabledIndex)
    {
        imageList = nullptr;
        inactiveIndex = activeIndex = disabledIndex = -1;
        return false;
    }
};
