// What the plug-in's class descriptors share: class name and category read
// from the library's string table on their first query and cached, the
// plug-in module as instance handle; and for the two texture-map classes
// the renderer-compatibility interface, which offers them to every renderer.
#pragma once

#include <IMtlRender_Compatibility.h>
#include <iparamb2.h>

namespace Zel::Max::Attributes {

class PluginClassDesc : public ClassDesc2 {
public:
    PluginClassDesc(UINT classNameId, UINT categoryId) : classNameId_(classNameId), categoryId_(categoryId) {}
    const MCHAR* ClassName() override;
    const MCHAR* NonLocalizedClassName() override { return ClassName(); }
    const MCHAR* Category() override;
    HINSTANCE HInstance() override;
    BOOL NeedsToSave() override { return FALSE; }

private:
    UINT classNameId_;
    UINT categoryId_;
    MSTR className_;
    MSTR category_;
};

class TexmapClassDesc : public PluginClassDesc, public IMtlRender_Compatibility_MtlBase {
public:
    TexmapClassDesc(UINT classNameId, UINT categoryId) : PluginClassDesc(classNameId, categoryId)
    {
        Init(*this);
    }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    bool IsCompatibleWithRenderer(ClassDesc&) override { return true; }
};

} // namespace Zel::Max::Attributes
