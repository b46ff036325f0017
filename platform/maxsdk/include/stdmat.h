// The host's standard texture-map pieces: the bitmap texture map base
// (BitmapTex) with its script interface, and the parameters of the default
// UV generator and texture output (GetNewDefaultUVGen,
// GetNewDefaultTextureOutput), each kept in its parameter block 0.
//
// The default UV generator maps a shading point's explicit coordinates
// (u, v) of its map channel to
//   u' = ((u - 0.5) cos a - (v - 0.5) sin a) * uTiling + 0.5 - uOffset
//   v' = ((u - 0.5) sin a + (v - 0.5) cos a) * vTiling + 0.5 - vOffset
// with a the W angle; a mirrored direction reflects every other tile.
// Its dialog adds the rollup pages "Coordinates" and "Noise". The default
// texture output multiplies red, green and blue (or a mono value) by its
// output amount, after inverting them when asked.
#pragma once

#include "imtl.h"

// Filter types of a bitmap texture map (the bitmap's filter codes too).
constexpr int FILTER_PYR = 0;
constexpr int FILTER_SAT = 1;
constexpr int FILTER_NADA = 2;

// Alpha sources.
constexpr int ALPHA_FILE = 0;
constexpr int ALPHA_RGB = 2;
constexpr int ALPHA_NONE = 3;

// End conditions of an animated map.
constexpr int END_LOOP = 0;
constexpr int END_PINGPONG = 1;
constexpr int END_HOLD = 2;

// The bitmap-texture script interface.
#define BITMAPTEX_INTERFACE Interface_ID(0x55b4400e, 0x29ff7cc9)
MAXSDK_API FPInterfaceDesc* GetBitmapTexInterfaceDesc();

// Parameter ids of the default UV generator's block 0.
enum StdUVGenParam {
    uvgen_u_offset, uvgen_v_offset, uvgen_u_tiling, uvgen_v_tiling, uvgen_w_angle, uvgen_map_channel,
    uvgen_u_tile, uvgen_v_tile, uvgen_u_mirror, uvgen_v_mirror,
};

// Parameter ids of the default texture output's block 0.
enum StdTexOutParam { texout_output_amount, texout_invert };

// A texture map that shows a bitmap; a plug-in's bitmap texture maps derive
// from it. The settings have plain defaults here; the plug-in keeps them.
class MAXSDK_API BitmapTex : public Texmap, public FPMixinInterface {
public:
    enum { bitmaptex_reload, bitmaptex_viewImage };

    virtual void SetFilterType(int) {}
    virtual void SetAlphaSource(int) {}
    virtual void SetEndCondition(int) {}
    virtual void SetAlphaAsMono(BOOL) {}
    virtual void SetAlphaAsRGB(BOOL) {}
    virtual void SetPremultAlpha(BOOL) {}
    virtual void SetMapName(const MCHAR*, bool = false) {}
    virtual void SetStartTime(TimeValue) {}
    virtual void SetPlaybackRate(float) {}
    virtual int GetFilterType() { return FILTER_PYR; }
    virtual int GetAlphaSource() { return ALPHA_FILE; }
    virtual int GetEndCondition() { return END_LOOP; }
    virtual BOOL GetAlphaAsMono(BOOL) { return FALSE; }
    virtual BOOL GetAlphaAsRGB(BOOL) { return FALSE; }
    virtual BOOL GetPremultAlpha(BOOL) { return TRUE; }
    virtual const MCHAR* GetMapName() { return u""; }
    virtual TimeValue GetStartTime() { return 0; }
    virtual float GetPlaybackRate() { return 1.0f; }
    virtual UVGen* GetUVGen() { return nullptr; }
    virtual TextureOutput* GetTexout() { return nullptr; }
    virtual Bitmap* GetBitmap(TimeValue) { return nullptr; }
    virtual void SetBitmap(Bitmap*) {}
    virtual void SetBitmapInfo(const BitmapInfo&) {}
    virtual void SetMap(const MaxSDK::AssetManagement::AssetUser&) {}
    virtual const MaxSDK::AssetManagement::AssetUser& GetMap();
    virtual void ReloadBitmapAndUpdate() {}
    // The script functions "reload" and "viewImage".
    virtual void fnReload() {}
    virtual void fnViewImage() {}

    // BITMAPTEX_INTERFACE gives this mixin.
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override { return Texmap::GetInterface(id); }
    FPInterfaceDesc* GetDesc() override { return GetBitmapTexInterfaceDesc(); }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;
};
