/*
 * Implements a material whose four texture map slots are also its references and sub-animatables,
 * under the same index. SetSubTexmap goes through ReplaceReference, while SetReference does the
 * actual storing in the array. Indexes out of range read as null or an empty name and are ignored
 * on writing.
 */
#include "std_material.h"

namespace {

class StdMaterialClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new StdMaterial; }
    const MCHAR* ClassName() override { return u"Standard"; }
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
    const MCHAR* Category() override { return u""; }
    const MCHAR* InternalName() override { return u"Standard"; }
};

// Listed in slot order, so the position here is the reference index.
constexpr const char16_t* kSlotNames[StdMaterial::kSlotCount] = {u"Diffuse", u"Specular", u"Bump", u"Opacity"};

} // namespace

ClassDesc2* StdMaterial::GetClassDesc()
{
    static StdMaterialClassDesc desc;
    return &desc;
}

void StdMaterial::GetClassName(MSTR& name, bool) const { name = MSTR(u"Standard"); }

RefTargetHandle StdMaterial::GetReference(int i)
{
    return i >= 0 && i < kSlotCount ? maps_[static_cast<std::size_t>(i)] : nullptr;
}

void StdMaterial::SetReference(int i, RefTargetHandle target)
{
    if (i >= 0 && i < kSlotCount) {
        // A target that is not a texture map is stored as null, which is what makes the downcast
        // in GetSubTexmap valid.
        maps_[static_cast<std::size_t>(i)] = dynamic_cast<Texmap*>(target);
    }
}

Texmap* StdMaterial::GetSubTexmap(int i) { return static_cast<Texmap*>(GetReference(i)); }

void StdMaterial::SetSubTexmap(int i, Texmap* map)
{
    if (i >= 0 && i < kSlotCount) {
        ReplaceReference(i, map);
    }
}

MSTR StdMaterial::GetSubTexmapSlotName(int i, bool)
{
    return i >= 0 && i < kSlotCount ? MSTR(kSlotNames[i]) : MSTR();
}
