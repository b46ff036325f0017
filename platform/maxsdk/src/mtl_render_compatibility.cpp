#include <IMtlRender_Compatibility.h>
#include <paramtype.h>
#include <plugapi.h>

#include <cstdarg>

namespace {

// The descriptor list of an interface without functions: only its end tag.
void loadWithoutFunctions(FPInterfaceDesc& desc, Interface_ID id, const MCHAR* name, ClassDesc* owner, ...)
{
    va_list ap;
    va_start(ap, owner);
    desc.LoadDescriptor(id, name, 0, owner, 0, ap);
    va_end(ap);
}

} // namespace

void IMtlRender_Compatibility_MtlBase::Init(ClassDesc& classDesc)
{
    loadWithoutFunctions(*this, IMTLRENDER_COMPATIBILITY_MTLBASE_INTERFACEID, u"IMtlRender_Compability_MtlBase",
                         &classDesc, p_end);
}
