/*
 * Adjusts texture results by an output amount and an optional inversion, both kept in a parameter
 * block. The Filter overloads read the amount at the interface's current time and apply it to a
 * colour, a single value or a bump vector. Without a block the getters give the descriptor's
 * defaults and the setters do nothing.
 */
#include "std_tex_output.h"

#include <maxapi.h>

namespace {

class StdTexOutputClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new StdTexOutput; }
    const MCHAR* ClassName() override { return u"Output"; }
    SClass_ID SuperClassID() override { return TEXOUTPUT_CLASS_ID; }
    Class_ID ClassID() override { return StdTexOutput::kClassID; }
    const MCHAR* Category() override { return u""; }
    const MCHAR* InternalName() override { return u"StandardTextureOutput"; }
};

ParamBlockDesc2* blockDesc()
{
    // Each parameter's entry closes with its own p_end, and the last p_end closes the whole list.
    // Leaving one out would make the variable arguments be read out of step.
    static ParamBlockDesc2 desc(0, u"output", 0, StdTexOutput::GetClassDesc(), 0,
        texout_output_amount, u"Output_Amount", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.0, p_end,
        texout_invert, u"Invert", TYPE_BOOL, 0, 0, p_default, FALSE, p_end,
        p_end);
    return &desc;
}

} // namespace

ClassDesc2* StdTexOutput::GetClassDesc()
{
    static StdTexOutputClassDesc desc;
    return &desc;
}

StdTexOutput::StdTexOutput() : SingleBlockObject(blockDesc(), u"Output") {}

void StdTexOutput::GetClassName(MSTR& name, bool) const { name = MSTR(u"Output"); }

RefTargetHandle StdTexOutput::Clone(RemapDir& remap)
{
    auto* copy = new StdTexOutput;
    // The constructor has already given the copy a block of defaults; this puts a clone of the
    // current block in its place.
    cloneInto(*copy, remap);
    return copy;
}

float StdTexOutput::GetOutputLevel(TimeValue t) { return pblock_ != nullptr ? pblock_->GetFloat(texout_output_amount, t) : 1.0f; }

void StdTexOutput::SetOutputLevel(TimeValue t, float level)
{
    if (pblock_ != nullptr) {
        pblock_->SetValue(texout_output_amount, t, level);
    }
}

void StdTexOutput::SetInvert(BOOL invert)
{
    if (pblock_ != nullptr) {
        // Invert is not declared animatable, so the time is simply 0. Any non-zero argument is
        // stored as TRUE.
        pblock_->SetValue(texout_invert, 0, invert ? TRUE : FALSE);
    }
}

BOOL StdTexOutput::GetInvert() { return pblock_ != nullptr && pblock_->GetInt(texout_invert) != 0 ? TRUE : FALSE; }

AColor StdTexOutput::Filter(const AColor& colour)
{
    const float amount = GetOutputLevel(GetCOREInterface()->GetTime());
    const bool invert = GetInvert() != 0;
    // Alpha passes through unscaled and uninverted.
    return AColor(apply(colour.r, amount, invert), apply(colour.g, amount, invert), apply(colour.b, amount, invert),
                  colour.a);
}

float StdTexOutput::Filter(float value)
{
    return apply(value, GetOutputLevel(GetCOREInterface()->GetTime()), GetInvert() != 0);
}

Point3 StdTexOutput::Filter(const Point3& value)
{
    // A bump vector scales with the amount; inverting turns it round.
    const float amount = GetOutputLevel(GetCOREInterface()->GetTime());
    const float sign = GetInvert() ? -1.0f : 1.0f;
    // With amount 2 and inversion on, (0.5, 1, -0.25) becomes (-1, -2, 0.5).
    return Point3(value.x * amount * sign, value.y * amount * sign, value.z * amount * sign);
}

TextureOutput* GetNewDefaultTextureOutput() { return new StdTexOutput; }
