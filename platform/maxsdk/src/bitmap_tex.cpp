/*
 * Publishes two BitmapTex functions, reload and viewImage, through a function-publishing
 * interface. GetInterface hands out the object's mixin side for the matching id, and _dispatch_fn
 * maps a function id to the method that does the work.
 */
#include <stdmat.h>

FPInterfaceDesc* GetBitmapTexInterfaceDesc()
{
    // Built on first use and shared by all callers. Each function id listed here needs a case in
    // _dispatch_fn, or calling it gives FPS_NO_SUCH_FUNCTION.
    static FPInterfaceDesc desc(BITMAPTEX_INTERFACE, u"bitmapTex", 0, nullptr, FP_MIXIN,
        BitmapTex::bitmaptex_reload, u"reload", 0, TYPE_VOID, 0, 0,
        BitmapTex::bitmaptex_viewImage, u"viewImage", 0, TYPE_VOID, 0, 0,
        p_end);
    return &desc;
}

const MaxSDK::AssetManagement::AssetUser& BitmapTex::GetMap()
{
    // A static is needed because the function returns a reference.
    static const MaxSDK::AssetManagement::AssetUser none;
    return none;
}

BaseInterface* BitmapTex::GetInterface(Interface_ID id)
{
    if (id == BITMAPTEX_INTERFACE) {
        return static_cast<FPMixinInterface*>(this);
    }
    return Texmap::GetInterface(id);
}

FPStatus BitmapTex::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams*)
{
    switch (fid) {
    case bitmaptex_reload: fnReload(); return FPS_OK;
    case bitmaptex_viewImage: fnViewImage(); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}
