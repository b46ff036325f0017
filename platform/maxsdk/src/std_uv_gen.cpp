/*
 * Turns a shading point's coordinates into map coordinates and samples a map there. transformAt
 * builds one matrix from the block's offset, tiling and angle; GetUV applies it to the point and
 * its pixel size, and fold then mirrors or rejects the point before the sampler is called.
 * EvalDeriv and GetBumpDP serve bump mapping as a pair: slopes and surface directions, both along
 * the untransformed u and v. The settings live in the parameter block, with fallbacks equal to its
 * defaults.
 */
#include "std_uv_gen.h"

#include "uv_gen_param_dlg.h"

#include <maxapi.h>

#include <cmath>

namespace {

class StdUVGenClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return new StdUVGen; }
    const MCHAR* ClassName() override { return u"UVGen"; }
    SClass_ID SuperClassID() override { return UVGEN_CLASS_ID; }
    Class_ID ClassID() override { return StdUVGen::kClassID; }
    const MCHAR* Category() override { return u""; }
    const MCHAR* InternalName() override { return u"StandardUVGen"; }
};

ParamBlockDesc2* blockDesc()
{
    static ParamBlockDesc2 desc(0, u"coordinates", 0, StdUVGen::GetClassDesc(), 0,
        uvgen_u_offset, u"U_Offset", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 0.0, p_end,
        uvgen_v_offset, u"V_Offset", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 0.0, p_end,
        uvgen_u_tiling, u"U_Tiling", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.0, p_end,
        uvgen_v_tiling, u"V_Tiling", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 1.0, p_end,
        uvgen_w_angle, u"W_Angle", TYPE_ANGLE, P_ANIMATABLE, 0, p_default, 0.0, p_end,
        uvgen_map_channel, u"mapChannel", TYPE_INT, 0, 0, p_default, 1, p_range, 1, 99, p_end,
        uvgen_u_tile, u"U_Tile", TYPE_BOOL, 0, 0, p_default, TRUE, p_end,
        uvgen_v_tile, u"V_Tile", TYPE_BOOL, 0, 0, p_default, TRUE, p_end,
        uvgen_u_mirror, u"U_Mirror", TYPE_BOOL, 0, 0, p_default, FALSE, p_end,
        uvgen_v_mirror, u"V_Mirror", TYPE_BOOL, 0, 0, p_default, FALSE, p_end,
        p_end);
    return &desc;
}

// Reflects every other tile; u in tile k reads the fraction of u, mirrored
// when k is odd.
float mirrored(float u)
{
    float k = std::floor(u);
    float f = u - k;
    // For 1.25, k is 1 and f is 0.25, giving 0.75; for -0.25, k is -1 and f is 0.75, giving 0.25.
    // fabs is needed because fmod keeps the sign, and -1 would not compare equal to 1.
    return std::fmod(std::fabs(k), 2.0f) == 1.0f ? 1.0f - f : f;
}

} // namespace

ClassDesc2* StdUVGen::GetClassDesc()
{
    static StdUVGenClassDesc desc;
    return &desc;
}

StdUVGen::StdUVGen() : SingleBlockObject(blockDesc(), u"Coordinates") {}

void StdUVGen::GetClassName(MSTR& name, bool) const { name = MSTR(u"UVGen"); }

RefTargetHandle StdUVGen::Clone(RemapDir& remap)
{
    auto* copy = new StdUVGen;
    // The slot type is a member and not a block parameter, so cloning the block does not carry it
    // over.
    copy->slotType_ = slotType_;
    cloneInto(*copy, remap);
    return copy;
}

ParamDlg* StdUVGen::CreateParamDlg(HWND, IMtlParams* params) { return new UVGenParamDlg(this, params); }

Matrix3 StdUVGen::transformAt(TimeValue t)
{
    float uOffset = 0, vOffset = 0, uTiling = 1, vTiling = 1, angle = 0;
    if (pblock_ != nullptr) {
        // GetValue narrows this interval to the value's validity, which is not needed here.
        Interval ignored = FOREVER;
        pblock_->GetValue(uvgen_u_offset, t, uOffset, ignored);
        pblock_->GetValue(uvgen_v_offset, t, vOffset, ignored);
        pblock_->GetValue(uvgen_u_tiling, t, uTiling, ignored);
        pblock_->GetValue(uvgen_v_tiling, t, vTiling, ignored);
        pblock_->GetValue(uvgen_w_angle, t, angle, ignored);
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix3 m;
    m.SetRow(0, Point3(c * uTiling, s * vTiling, 0));
    m.SetRow(1, Point3(-s * uTiling, c * vTiling, 0));
    m.SetRow(2, Point3(0, 0, 1));
    // Together the rows turn the point about the centre (0.5, 0.5), scale it by the tiling, move
    // it back and subtract the offset. With no angle, u tiling 2 and u offset 0.1, u = 1 becomes
    // 0.5 * 2 + 0.5 - 0.1 = 1.4. The default values give the identity.
    m.SetRow(3, Point3((-0.5f * c + 0.5f * s) * uTiling + 0.5f - uOffset,
                       (-0.5f * s - 0.5f * c) * vTiling + 0.5f - vOffset, 0));
    return m;
}

// Uses the interface's time, whereas the sampling methods use the time of their shading context.
void StdUVGen::GetUVTransform(Matrix3& transform) { transform = transformAt(GetCOREInterface()->GetTime()); }

void StdUVGen::GetUV(ShadeContext& sc, Point2& uv, Point2& duv)
{
    const Matrix3 m = transformAt(sc.CurTime());
    const int channel = GetMapChannel();
    const Point3 p = m.PointTransform(sc.UVW(channel));
    const Point3 d = sc.DUVW(channel);
    uv = Point2(p.x, p.y);
    // The absolute values are added so that the parts cannot cancel under rotation, which would
    // make the filter size too small. The offset row plays no part, as moving a point does not
    // change its size. A u size of 0.01 with tiling 4 and no angle gives 0.04.
    duv = Point2(std::fabs(d.x * m.GetRow(0).x) + std::fabs(d.y * m.GetRow(1).x),
                 std::fabs(d.x * m.GetRow(0).y) + std::fabs(d.y * m.GetRow(1).y));
}

bool StdUVGen::fold(Point2& uv)
{
    const int tiling = GetTextureTiling();
    auto axis = [](float& c, bool tile, bool mirror) {
        // Mirroring is checked first and so wins over plain tiling. A coordinate that is merely
        // tiled passes unchanged, so the sampler may be given 2.3. With neither flag, a coordinate
        // outside 0 to 1 is rejected.
        if (mirror) {
            c = mirrored(c);
            return true;
        }
        return tile || (c >= 0.0f && c <= 1.0f);
    };
    // If u is rejected, v is not processed; the callers then return without using uv.
    return axis(uv.x, (tiling & U_WRAP) != 0, (tiling & U_MIRROR) != 0) &&
           axis(uv.y, (tiling & V_WRAP) != 0, (tiling & V_MIRROR) != 0);
}

AColor StdUVGen::EvalUVMap(ShadeContext& sc, MapSampler* sampler, BOOL filter)
{
    Point2 uv, duv;
    GetUV(sc, uv, duv);
    if (sampler == nullptr || !fold(uv)) {
        // Outside an untiled map the result is black with zero alpha, so the map leaves no colour
        // there.
        return AColor(0, 0, 0, 0);
    }
    return filter ? sampler->SampleFilter(sc, uv.x, uv.y, duv.x, duv.y) : sampler->Sample(sc, uv.x, uv.y);
}

float StdUVGen::EvalUVMapMono(ShadeContext& sc, MapSampler* sampler, BOOL filter)
{
    Point2 uv, duv;
    GetUV(sc, uv, duv);
    if (sampler == nullptr || !fold(uv)) {
        return 0.0f;
    }
    return filter ? sampler->SampleMonoFilter(sc, uv.x, uv.y, duv.x, duv.y) : sampler->SampleMono(sc, uv.x, uv.y);
}

Point2 StdUVGen::EvalDeriv(ShadeContext& sc, MapSampler* sampler, BOOL filter)
{
    Point2 uv, duv;
    GetUV(sc, uv, duv);
    if (sampler == nullptr) {
        return Point2(0, 0);
    }
    // Central differences over one pixel (a small step without one) in the
    // map's coordinates, then through the transform to the derivatives
    // along the shading point's own u and v, which the bump vectors follow.
    const float hu = duv.x > 0.0f ? duv.x : 0.001f;
    const float hv = duv.y > 0.0f ? duv.y : 0.001f;
    auto mono = [&](float u, float v) {
        return filter ? sampler->SampleMonoFilter(sc, u, v, duv.x, duv.y) : sampler->SampleMono(sc, u, v);
    };
    // The divisor is the full distance between the two samples, and the fallback step keeps it
    // from being zero.
    const float dMapU = (mono(uv.x + hu, uv.y) - mono(uv.x - hu, uv.y)) / (2.0f * hu);
    const float dMapV = (mono(uv.x, uv.y + hv) - mono(uv.x, uv.y - hv)) / (2.0f * hv);
    const Matrix3 m = transformAt(sc.CurTime());
    // Chain rule: row 0 tells how the map's u and v change along the point's u, row 1 along its v.
    // If the map's value equals its u, the slopes are 1 and 0, and u tiling 4 without an angle
    // gives (4, 0).
    return Point2(m.GetRow(0).x * dMapU + m.GetRow(0).y * dMapV, m.GetRow(1).x * dMapU + m.GetRow(1).y * dMapV);
}

void StdUVGen::GetBumpDP(ShadeContext& sc, Point3& dPdu, Point3& dPdv)
{
    // DPdUVW takes an array of three directions; the third, for w, is dropped. No transform is
    // applied, because EvalDeriv has already brought its slopes back to these axes.
    Point3 dP[3] = {Point3(0, 0, 0), Point3(0, 0, 0), Point3(0, 0, 0)};
    sc.DPdUVW(dP, GetMapChannel());
    dPdu = dP[0];
    dPdv = dP[1];
}

int StdUVGen::GetTextureTiling()
{
    if (pblock_ == nullptr) {
        return U_WRAP | V_WRAP;
    }
    return (pblock_->GetInt(uvgen_u_tile) ? U_WRAP : 0) | (pblock_->GetInt(uvgen_v_tile) ? V_WRAP : 0) |
           (pblock_->GetInt(uvgen_u_mirror) ? U_MIRROR : 0) | (pblock_->GetInt(uvgen_v_mirror) ? V_MIRROR : 0);
}

void StdUVGen::SetTextureTiling(int tiling)
{
    if (pblock_ != nullptr) {
        // All four flags are written, so a bit absent from the argument switches its setting off.
        // They are not animatable, hence time 0.
        pblock_->SetValue(uvgen_u_tile, 0, (tiling & U_WRAP) != 0 ? TRUE : FALSE);
        pblock_->SetValue(uvgen_v_tile, 0, (tiling & V_WRAP) != 0 ? TRUE : FALSE);
        pblock_->SetValue(uvgen_u_mirror, 0, (tiling & U_MIRROR) != 0 ? TRUE : FALSE);
        pblock_->SetValue(uvgen_v_mirror, 0, (tiling & V_MIRROR) != 0 ? TRUE : FALSE);
    }
}

int StdUVGen::GetMapChannel() { return pblock_ != nullptr ? pblock_->GetInt(uvgen_map_channel) : 1; }

void StdUVGen::SetMapChannel(int channel)
{
    if (pblock_ != nullptr) {
        // The channel is handed over as given; the range of 1 to 99 is declared in the block's
        // descriptor and not checked here.
        pblock_->SetValue(uvgen_map_channel, 0, channel);
    }
}

UVGen* GetNewDefaultUVGen() { return new StdUVGen; }
