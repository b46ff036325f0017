/*
 * Gives materials and maps their default walks over the sub-texture slots, each adding the slot
 * maps' answers to the object's own or passing a callback on to them.
 */
#include <imtl.h>

MSTR ISubMap::GetSubTexmapSlotName(int, bool) { return MSTR(); }

void* MtlBase::GetInterface(ULONG id)
{
    // The cast adjusts the pointer to the ISubMap base, which a caller converting back from void*
    // relies on.
    return id == I_SUBMAP ? static_cast<ISubMap*>(this) : ReferenceTarget::GetInterface(id);
}

ULONG MtlBase::Requirements(int subMtlNum)
{
    ULONG requirements = LocalRequirements(subMtlNum);
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        // An empty or switched-off slot adds no requirements.
        if (Texmap* map = GetSubTexmap(i); map != nullptr && SubTexmapOn(i)) {
            requirements |= map->Requirements(subMtlNum);
        }
    }
    return requirements;
}

void MtlBase::MappingsRequired(int subMtlNum, BitArray& mapReq, BitArray& bumpReq)
{
    LocalMappingsRequired(subMtlNum, mapReq, bumpReq);
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        if (Texmap* map = GetSubTexmap(i); map != nullptr && SubTexmapOn(i)) {
            map->MappingsRequired(subMtlNum, mapReq, bumpReq);
        }
    }
}

void MtlBase::EnumAuxFiles(MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD flags)
{
    for (int i = 0; i < NumSubTexmaps(); ++i) {
        // Switched-off maps are visited too, unlike in the two walks above.
        if (Texmap* map = GetSubTexmap(i)) {
            map->EnumAuxFiles(callback, flags);
        }
    }
}
