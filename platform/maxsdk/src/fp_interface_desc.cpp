/*
 * Builds an interface description from a variable argument list and looks up functions in it.
 * LoadDescriptor reads the functions up to p_end, then registers the description as a core
 * interface if FP_CORE is set, or else adds it to its class descriptor, if there is one. FindFn
 * searches by internal name and GetFnDef by id; both take the first match.
 */
#include <ifnpub.h>
#include <plugapi.h>


FunctionID FPInterface::FindFn(const MCHAR* name)
{
    FPInterfaceDesc* desc = GetDesc();
    if (desc == nullptr || name == nullptr) {
        return FP_NO_FUNCTION;
    }
    for (const FPFunctionDef& fn : desc->functions) {
        if (fn.internal_name == MSTR(name)) {
            return fn.ID;
        }
    }
    return FP_NO_FUNCTION;
}

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, const MCHAR* internalName, INT_PTR descr, ClassDesc* classDesc,
                                 ULONG descFlags, ...)
{
    va_list ap;
    va_start(ap, descFlags);
    LoadDescriptor(id, internalName, descr, classDesc, descFlags, ap);
    va_end(ap);
}

void FPInterfaceDesc::LoadDescriptor(Interface_ID id, const MCHAR* internalName, INT_PTR descr, ClassDesc* classDesc,
                                     ULONG descFlags, va_list ap)
{
    ID = id;
    internal_name = MSTR(internalName);
    description = descr;
    cd = classDesc;
    flags = descFlags;
    // Each function is an id, name, description, result type, flags and parameter count, then four
    // values for each parameter. The types and order must match the caller's arguments exactly, as
    // va_arg can't check them.
    for (int fid = va_arg(ap, int); fid != p_end; fid = va_arg(ap, int)) {
        FPFunctionDef fn;
        fn.ID = static_cast<FunctionID>(fid);
        fn.internal_name = MSTR(va_arg(ap, const MCHAR*));
        fn.description = va_arg(ap, int);
        fn.result_type = va_arg(ap, int);
        fn.flags = va_arg(ap, int);
        int count = va_arg(ap, int);
        // With a count out of range the list can't be followed further, so reading stops; this
        // function is dropped and the earlier ones stay.
        if (count < 0 || count > 64) {
            valid_ = false;
            break;
        }
        for (int k = 0; k < count; ++k) {
            FPParamDef param;
            param.internal_name = MSTR(va_arg(ap, const MCHAR*));
            param.description = va_arg(ap, int);
            param.type = va_arg(ap, int);
            param.flags = va_arg(ap, int);
            fn.params.push_back(param);
        }
        functions.push_back(fn);
    }
    if (flags & FP_CORE) {
        RegisterCOREInterface(this);
    } else if (cd != nullptr) {
        cd->AddInterface(this);
    }
}

FPInterfaceDesc::~FPInterfaceDesc()
{
    if (flags & FP_CORE) {
        UnRegisterCOREInterface(this);
    }
}

FPFunctionDef* FPInterfaceDesc::GetFnDef(FunctionID fid)
{
    for (FPFunctionDef& fn : functions) {
        if (fn.ID == fid) {
            return &fn;
        }
    }
    return nullptr;
}
