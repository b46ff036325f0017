/*
 * Checks how texture maps are evaluated and published: rendering to a bitmap, the per-point cache,
 * UV generation, output adjustment, dialogs, sub-maps, script functions, channel selection and
 * viewport images. Small recording classes stand at the ends of each path: UvColourMap returns its
 * coordinates as a colour and logs the context it saw, RecordingSampler notes where a UV generator
 * samples, and RecordingEditor holds the dialog pages. Most expected values follow from a shading
 * point set by hand, so a wrong step shows up as a wrong number. Reference targets made by the
 * SDK's factories are released through DeleteMe.
 */
#include <IMultiOutputConsumer.h>
#include <maxapi.h>
#include <stdmat.h>
#include <texture_controls.h>

#include "qt_test_app.h"

#include <QApplication>
#include <QWidget>

#include "bitmap_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using TextureControl::DisplayHandleMaker;
using TextureControl::PointShadeContext;

// A texture map whose colour is its shading point's (u, v); records what
// each evaluation saw.
class UvColourMap : public Texmap {
public:
    struct Call {
        Point3 uvw, duvw;
        BOOL filter;
        TimeValue time;
        // True when the context already held a colour for this map on entry.
        bool cached;
    };
    std::vector<Call> calls;
    // Returned unchanged by LocalRequirements, so a test can give each map its own bits.
    ULONG requirements = 0;

    AColor EvalColor(ShadeContext& sc) override
    {
        AColor previous;
        // The cache is read before the PutCache below; the other way round, cached would be true
        // on every call. The braces evaluate their members from left to right.
        calls.push_back({sc.UVW(1), sc.DUVW(1), sc.filterMaps, sc.CurTime(), sc.GetCache(this, previous) != 0});
        // White differs from the colour returned below and stays in the context, so evaluating
        // again without clearing the cache is noticed as cached.
        sc.PutCache(this, AColor(1, 1, 1, 1));
        Point3 uv = sc.UVW(1);
        // Blue is fixed at one half; the mono and viewport tests count on it.
        return AColor(uv.x, uv.y, 0.5f, 1.0f);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0, 0, 1); }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    ULONG LocalRequirements(int) override { return requirements; }
};

TEST(MaxTextureMaps, RenderBitmapEvaluatesOncePerPixelAtThePixelCentres)
{
    UvColourMap map;
    BitmapPtr bitmap = makeBitmap(BMM_FLOAT_RGBA_32, 4, 2);
    map.RenderBitmap(960, bitmap.get(), 1.0f, TRUE);
    // Four by two pixels with one evaluation each: no supersampling and no extra call.
    ASSERT_EQ(map.calls.size(), 8u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Calls arrive row by row, so pixel (1, 1) is call 5.
            const UvColourMap::Call& call = map.calls[static_cast<std::size_t>(y * 4 + x)];
            // Rows from the top; v runs from the bottom.
            EXPECT_FLOAT_EQ(call.uvw.x, (x + 0.5f) / 4);
            // The top row has v = 1 - 0.5 / 2 = 0.75 and the bottom row 0.25.
            EXPECT_FLOAT_EQ(call.uvw.y, 1.0f - (y + 0.5f) / 2);
            // The footprint is one pixel: 1 / 4 of the width here and 1 / 2 of the height below.
            EXPECT_FLOAT_EQ(call.duvw.x, 0.25f);
            EXPECT_FLOAT_EQ(call.duvw.y, 0.5f);
            EXPECT_EQ(call.filter, TRUE);
            EXPECT_EQ(call.time, 960);
            EXPECT_FALSE(call.cached) << "the cache is empty at each pixel";
            BMM_Color_fl pixel;
            bitmap->GetPixels(x, y, 1, &pixel);
            EXPECT_FLOAT_EQ(pixel.r, call.uvw.x);
            EXPECT_FLOAT_EQ(pixel.g, call.uvw.y);
        }
    }
}

TEST(MaxTextureMaps, ShadeContextCachesPerMapAndKind)
{
    UvColourMap a, b;
    PointShadeContext sc;
    AColor colour;
    float mono = 0;
    Point3 vector;
    EXPECT_FALSE(sc.GetCache(&a, colour));
    sc.PutCache(&a, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    // Same map, other kind: the mono value sits beside the colour and must not overwrite it.
    sc.PutCache(&a, 0.7f);
    sc.PutCache(&b, Point3(1, 2, 3));
    ASSERT_TRUE(sc.GetCache(&a, colour));
    EXPECT_EQ(colour, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    ASSERT_TRUE(sc.GetCache(&a, mono));
    EXPECT_EQ(mono, 0.7f);
    // Map b has only a vector stored, so asking for its colour misses, even though map a has one.
    EXPECT_FALSE(sc.GetCache(&b, colour));
    ASSERT_TRUE(sc.GetCache(&b, vector));
    EXPECT_EQ(vector, Point3(1, 2, 3));
    sc.PutCache(&a, AColor(1, 1, 1, 1));
    sc.GetCache(&a, colour);
    EXPECT_EQ(colour, AColor(1, 1, 1, 1)) << "a second put replaces";
    sc.ClearCache();
    // The mono entry was untouched by the second colour put, so it is the clearing that removes
    // it.
    EXPECT_FALSE(sc.GetCache(&a, mono));
}

TEST(MaxTextureMaps, MonoDefaultsAreTheMeanOfRedGreenAndBlue)
{
    class ConstantSampler : public MapSampler {
    public:
        // Alpha is 0.2 but stays out of the mean: (0.9 + 0.3 + 0) / 3 = 0.4. SampleFilter returns
        // white, so its mean of 1 shows that the filtered default calls the filtered method.
        AColor Sample(ShadeContext&, float, float) override { return AColor(0.9f, 0.3f, 0.0f, 0.2f); }
        AColor SampleFilter(ShadeContext&, float, float, float, float) override { return AColor(1, 1, 1, 1); }
    } sampler;
    PointShadeContext sc;
    EXPECT_FLOAT_EQ(sampler.SampleMono(sc, 0, 0), 1.2f * 0.33333334f);
    EXPECT_FLOAT_EQ(sampler.SampleMonoFilter(sc, 0, 0, 0, 0), 3.0f * 0.33333334f);
    UvColourMap map;
    sc.uvw = Point3(0.25f, 0.5f, 0);
    // EvalColor gives (0.25, 0.5, 0.5) at this point, so the mean is 1.25 / 3, about 0.417.
    EXPECT_FLOAT_EQ(map.EvalMono(sc), (0.25f + 0.5f + 0.5f) * 0.33333334f);
}

// Records where a UV generator samples.
class RecordingSampler : public MapSampler {
public:
    // -1 marks a value that was never set. Sample leaves du and dv alone; only SampleFilter fills
    // them.
    float u = -1, v = -1, du = -1, dv = -1;
    bool filtered = false;
    AColor Sample(ShadeContext&, float su, float sv) override
    {
        u = su, v = sv, filtered = false;
        return AColor(su, sv, 0, 1);
    }
    AColor SampleFilter(ShadeContext&, float su, float sv, float sdu, float sdv) override
    {
        u = su, v = sv, du = sdu, dv = sdv, filtered = true;
        return AColor(su, sv, 0, 1);
    }
};

struct UVGenDeleter {
    // Reference targets end with DeleteMe rather than a plain delete. Holding them in a unique_ptr
    // also releases them when an ASSERT leaves the test early.
    void operator()(ReferenceTarget* target) const { target->DeleteMe(); }
};

TEST(MaxTextureMaps, DefaultUVGeneratorMapsCoordinatesByItsBlock)
{
    struct Case {
        const char* what;
        float uOffset, vOffset, uTiling, vTiling, angle;
        int tiling;
        Point3 uvw;
        float u, v;
        bool inside;
    };
    // Angles are in radians, so a quarter turn is half of pi.
    const float quarter = std::numbers::pi_v<float> / 2;
    // Tiling and rotation work about the centre 0.5, and an offset is subtracted: 0.3 - 0.1 = 0.2
    // and 0.7 + 0.2 = 0.9. With tiling 2, u = 0.75 becomes (0.75 - 0.5) * 2 + 0.5 = 1.0. The
    // quarter turn takes (1, 0.5) to (0.5, 1). For u = 0.875 the tiled value is 1.25: mirrored it
    // reads 2 - 1.25 = 0.75, and without a U flag it lies outside.
    const Case cases[] = {
        {"identity", 0, 0, 1, 1, 0, U_WRAP | V_WRAP, Point3(0.3f, 0.7f, 0), 0.3f, 0.7f, true},
        {"offset", 0.1f, -0.2f, 1, 1, 0, U_WRAP | V_WRAP, Point3(0.3f, 0.7f, 0), 0.2f, 0.9f, true},
        {"tiling about the centre", 0, 0, 2, 4, 0, U_WRAP | V_WRAP, Point3(0.75f, 0.5f, 0), 1.0f, 0.5f, true},
        {"quarter turn", 0, 0, 1, 1, quarter, U_WRAP | V_WRAP, Point3(1.0f, 0.5f, 0), 0.5f, 1.0f, true},
        {"mirror the second tile", 0, 0, 2, 1, 0, U_MIRROR | V_WRAP, Point3(0.875f, 0.5f, 0), 0.75f, 0.5f, true},
        {"outside an untiled map", 0, 0, 2, 1, 0, V_WRAP, Point3(0.875f, 0.5f, 0), -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new generator for each case, so no setting carries over from the one before.
        std::unique_ptr<UVGen, UVGenDeleter> uvGen(GetNewDefaultUVGen());
        IParamBlock2* block = uvGen->GetParamBlock(0);
        ASSERT_NE(block, nullptr);
        block->SetValue(uvgen_u_offset, 0, c.uOffset);
        block->SetValue(uvgen_v_offset, 0, c.vOffset);
        block->SetValue(uvgen_u_tiling, 0, c.uTiling);
        block->SetValue(uvgen_v_tiling, 0, c.vTiling);
        block->SetValue(uvgen_w_angle, 0, c.angle);
        uvGen->SetTextureTiling(c.tiling);
        EXPECT_EQ(uvGen->GetTextureTiling(), c.tiling);
        PointShadeContext sc;
        sc.uvw = c.uvw;
        // The two widths differ, so a swap of du and dv would be caught.
        sc.duvw = Point3(0.01f, 0.02f, 0);
        RecordingSampler sampler;
        AColor result = uvGen->EvalUVMap(sc, &sampler, FALSE);
        if (!c.inside) {
            // Outside the map the result is transparent black and the sampler is not called, which
            // leaves its -1 in place.
            EXPECT_EQ(result, AColor(0, 0, 0, 0));
            EXPECT_EQ(sampler.u, -1.0f) << "nothing sampled";
            continue;
        }
        EXPECT_NEAR(sampler.u, c.u, 1e-5);
        EXPECT_NEAR(sampler.v, c.v, 1e-5);
        EXPECT_FALSE(sampler.filtered);
        uvGen->EvalUVMap(sc, &sampler, TRUE);
        EXPECT_TRUE(sampler.filtered);
        // A rotation mixes the two widths, so the simple product holds only without one. In the
        // case with tilings 2 and 4, du is 0.02 and dv 0.08.
        if (c.angle == 0) {
            EXPECT_NEAR(sampler.du, 0.01f * c.uTiling, 1e-6);
            EXPECT_NEAR(sampler.dv, 0.02f * c.vTiling, 1e-6);
        }
    }
}

TEST(MaxTextureMaps, DefaultUVGeneratorDerivativesChannelAndBumpVectors)
{
    std::unique_ptr<UVGen, UVGenDeleter> uvGen(GetNewDefaultUVGen());
    EXPECT_EQ(uvGen->SuperClassID(), UVGEN_CLASS_ID);
    EXPECT_EQ(uvGen->GetMapChannel(), 1);
    EXPECT_EQ(uvGen->GetUVWSource(), UVWSRC_EXPLICIT);
    uvGen->SetMapChannel(3);
    EXPECT_EQ(uvGen->GetMapChannel(), 3);
    BitArray mapReq, bumpReq;
    uvGen->LocalMappingsRequired(0, mapReq, bumpReq);
    // The request follows the channel set above, so bit 3 is on.
    EXPECT_TRUE(mapReq[3]);

    // This tiling stays in force for the rest of the test.
    uvGen->GetParamBlock(0)->SetValue(uvgen_u_tiling, 0, 2.0f);
    // Mono value u: the derivative along u is the tiling, along v zero.
    class GradientSampler : public MapSampler {
    public:
        AColor Sample(ShadeContext&, float u, float) override { return AColor(u, u, u, 1); }
        AColor SampleFilter(ShadeContext& sc, float u, float v, float, float) override { return Sample(sc, u, v); }
    } gradient;
    PointShadeContext sc;
    sc.uvw = Point3(0.4f, 0.4f, 0);
    sc.duvw = Point3(0.01f, 0.01f, 0);
    // The derivative is per unit of the incoming coordinate: u moves twice as fast as the input,
    // and v does not enter the sampler's value.
    Point2 d = uvGen->EvalDeriv(sc, &gradient, FALSE);
    EXPECT_NEAR(d.x, 2.0f, 1e-3);
    EXPECT_NEAR(d.y, 0.0f, 1e-6);
    // u = (0.4 - 0.5) * 2 + 0.5 = 0.3, and the sampler returns u in all three colours.
    EXPECT_NEAR(uvGen->EvalUVMapMono(sc, &gradient, FALSE), 0.3f, 1e-5);

    sc.dP[0] = Point3(1, 2, 3);
    sc.dP[1] = Point3(4, 5, 6);
    Point3 dPdu, dPdv;
    uvGen->GetBumpDP(sc, dPdu, dPdv);
    // The vectors come back as they were set; the u tiling of 2 does not scale them.
    EXPECT_EQ(dPdu, Point3(1, 2, 3));
    EXPECT_EQ(dPdv, Point3(4, 5, 6));

    // The transform the generator reports maps like its evaluation.
    Matrix3 m;
    uvGen->GetUVTransform(m);
    Point3 mapped = m.PointTransform(Point3(0.75f, 0.5f, 0));
    // (0.75 - 0.5) * 2 + 0.5 = 1.0, as in the tiling case of the previous test.
    EXPECT_NEAR(mapped.x, 1.0f, 1e-6);
    EXPECT_NEAR(mapped.y, 0.5f, 1e-6);
}

TEST(MaxTextureMaps, ClonedUVGeneratorKeepsItsOwnBlock)
{
    std::unique_ptr<UVGen, UVGenDeleter> uvGen(GetNewDefaultUVGen());
    uvGen->GetParamBlock(0)->SetValue(uvgen_v_offset, 0, 0.25f);
    RemapDir* remap = NewRemapDir();
    std::unique_ptr<ReferenceTarget, UVGenDeleter> copy(uvGen->Clone(*remap));
    // The directory is needed only while cloning. The copy has its own owner and outlives it.
    remap->DeleteThis();
    auto* clone = dynamic_cast<UVGen*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // A shared block would let an edit of one generator change the other; the edit below checks
    // this by value as well.
    ASSERT_NE(clone->GetParamBlock(0), uvGen->GetParamBlock(0));
    EXPECT_EQ(clone->GetParamBlock(0)->GetFloat(uvgen_v_offset), 0.25f);
    uvGen->GetParamBlock(0)->SetValue(uvgen_v_offset, 0, 0.5f);
    EXPECT_EQ(clone->GetParamBlock(0)->GetFloat(uvgen_v_offset), 0.25f);
}

TEST(MaxTextureMaps, DefaultTextureOutputScalesAndInverts)
{
    std::unique_ptr<TextureOutput, UVGenDeleter> output(GetNewDefaultTextureOutput());
    EXPECT_EQ(output->SuperClassID(), TEXOUTPUT_CLASS_ID);
    ASSERT_NE(output->GetParamBlock(0), nullptr);
    // A new output passes colours through unchanged.
    EXPECT_EQ(output->Filter(AColor(0.2f, 0.4f, 0.6f, 0.5f)), AColor(0.2f, 0.4f, 0.6f, 0.5f));
    output->SetOutputLevel(0, 0.5f);
    EXPECT_EQ(output->GetOutputLevel(0), 0.5f);
    // The level lives in the parameter block, so the setter and the block must agree.
    EXPECT_EQ(output->GetParamBlock(0)->GetFloat(texout_output_amount), 0.5f);
    // Red, green and blue are halved; alpha keeps its 0.5.
    EXPECT_EQ(output->Filter(AColor(0.2f, 0.4f, 0.6f, 0.5f)), AColor(0.1f, 0.2f, 0.3f, 0.5f));
    EXPECT_EQ(output->Filter(0.5f), 0.25f);
    output->SetInvert(TRUE);
    // Level and inversion together: (1 - 0.25) * 0.5 = 0.375.
    EXPECT_EQ(output->Filter(0.25f), 0.375f);
    // Vectors are negated instead of being taken from one: (1, 0, 2) is halved and changes sign.
    EXPECT_EQ(output->Filter(Point3(1, 0, 2)), Point3(-0.5f, 0, -1));
}

// The material editor's page stack, recording what is added.
class RecordingEditor : public IMtlParams {
public:
    struct Page {
        QWidget* widget;
        std::u16string title;
        DWORD flags;
        int category;
    };
    // Widgets listed here belong to the editor until DeleteRollupPage removes them.
    std::vector<Page> pages;
    ~RecordingEditor() override
    {
        // Frees the pages nobody took out, so a test that stops early leaves no widgets behind.
        for (Page& page : pages) delete page.widget;
    }
    TimeValue GetTime() override { return 0; }
    IRollupWindow* GetMtlEditorRollup() override { return nullptr; }
    // The window-handle form records nothing; only pages added as Qt widgets are counted.
    HWND AddRollupPage(HINSTANCE, const MCHAR*, DLGPROC, const MCHAR*, LPARAM, DWORD, int) override { return nullptr; }
    void DeleteRollupPage(HWND) override {}
    void AddRollupPage(QWidget& widget, const MCHAR* title, DWORD flags, int category) override
    {
        pages.push_back({&widget, title, flags, category});
    }
    // Finds the page by address and deletes its widget. The parameter refers to that same widget,
    // so it must not be used after the delete, and the loop ends at once because erase invalidates
    // the iterator. An unknown widget changes nothing.
    void DeleteRollupPage(QWidget& widget) override
    {
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            if (it->widget == &widget) {
                delete it->widget;
                pages.erase(it);
                return;
            }
        }
    }
};

TEST(MaxTextureMaps, UVGeneratorDialogAddsCoordinatesAndNoiseRollups)
{
    // Qt needs an application object before the first widget is built, so this comes ahead of the
    // dialog.
    qtTestApp();
    std::unique_ptr<UVGen, UVGenDeleter> uvGen(GetNewDefaultUVGen());
    RecordingEditor editor;
    ParamDlg* dialog = uvGen->CreateParamDlg(nullptr, &editor);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(editor.pages.size(), 2u);
    EXPECT_EQ(editor.pages[0].title, u"Coordinates");
    EXPECT_EQ(editor.pages[1].title, u"Noise");
    EXPECT_EQ(dialog->GetThing(), uvGen.get());
    EXPECT_EQ(dialog->ClassID(), uvGen->ClassID());
    // A page the editor already dropped is left alone; the other goes with
    // the dialog.
    editor.DeleteRollupPage(*editor.pages[1].widget);
    dialog->DeleteThis();
    // Only DeleteRollupPage shortens the list, so an empty list shows that the dialog gave back
    // its remaining page.
    EXPECT_TRUE(editor.pages.empty());

    // Without an editor the dialog adds nothing.
    ParamDlg* bare = uvGen->CreateParamDlg(nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    bare->DeleteThis();
}

TEST(MaxTextureMaps, SubMapInterfaceAndRequirementsGatherTheSlots)
{
    class TwoSlotMap : public UvColourMap {
    public:
        Texmap* children[2] = {nullptr, nullptr};
        int NumSubTexmaps() override { return 2; }
        Texmap* GetSubTexmap(int i) override { return i >= 0 && i < 2 ? children[i] : nullptr; }
    } parent;
    UvColourMap child;
    parent.requirements = MTLREQ_UV;
    child.requirements = MTLREQ_BUMPUV;
    // Slot 0 is still null here, so gathering the requirements must step over an empty slot.
    parent.children[1] = &child;
    // The interface arrives as a void pointer, and a static_cast from void does not adjust the
    // address. It works only if the pointer was an ISubMap when it was returned.
    auto* subMap = static_cast<ISubMap*>(parent.GetInterface(I_SUBMAP));
    ASSERT_NE(subMap, nullptr);
    EXPECT_EQ(subMap->GetSubTexmap(1), &child);
    EXPECT_EQ(subMap->GetRefTarget(), &parent);
    // The map's own bits and its child's are joined with or.
    EXPECT_EQ(parent.Requirements(0), MTLREQ_UV | MTLREQ_BUMPUV);
    EXPECT_EQ(parent.GetInterface(ULONG(0x1234)), nullptr);

    // Files are asked of every sub-texture-map.
    class FileMap : public UvColourMap {
    public:
        void EnumAuxFiles(MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD) override
        {
            callback.RecordAsset(MaxSDK::AssetManagement::AssetUser(7, MSTR(u"a.png"), MaxSDK::AssetManagement::kBitmapAsset));
        }
    } file;
    parent.children[0] = &file;
    class Names : public MaxSDK::AssetManagement::AssetEnumCallback {
    public:
        std::vector<std::u16string> names;
        void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) override { names.push_back(asset.GetFileName().str()); }
    } names;
    parent.EnumAuxFiles(names, 0);
    // Both slots are filled now. The plain child reports no file, so the one name comes from slot
    // 0.
    EXPECT_EQ(names.names, std::vector<std::u16string> {u"a.png"});
}

// A bitmap texture map that counts its script calls.
class CountingBitmapTex : public BitmapTex {
public:
    int reloads = 0;
    // Called when the published function "reload" is invoked; the count shows that the call
    // arrived.
    void fnReload() override { ++reloads; }
    AColor EvalColor(ShadeContext&) override { return AColor(); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(0, 0, 0); }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return NEVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
};

TEST(MaxTextureMaps, BitmapTextureInterfaceDispatchesItsScriptFunctions)
{
    CountingBitmapTex map;
    auto* mixin = dynamic_cast<FPMixinInterface*>(map.GetInterface(BITMAPTEX_INTERFACE));
    ASSERT_NE(mixin, nullptr);
    EXPECT_EQ(mixin->GetID(), BITMAPTEX_INTERFACE);
    EXPECT_EQ(mixin->GetDescByID(BITMAPTEX_INTERFACE), GetBitmapTexInterfaceDesc());
    EXPECT_EQ(mixin->GetDescByID(Interface_ID(1, 2)), nullptr);
    FPValue result;
    // The name is first turned into a function id, which Invoke then dispatches.
    EXPECT_EQ(mixin->Invoke(mixin->FindFn(u"reload"), result), FPS_OK);
    EXPECT_EQ(map.reloads, 1);
    // This class overrides only the reload function, so the base class answers this one.
    EXPECT_EQ(mixin->Invoke(mixin->FindFn(u"viewImage"), result), FPS_OK);
    EXPECT_EQ(mixin->Invoke(FunctionID(9), result), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(map.GetInterface(Interface_ID(1, 2)), nullptr);
}

// A texture map with two output channels, each a constant colour map.
class TwoChannelMap : public UvColourMap, public IMultipleOutputChannelsWithChannelValues {
public:
    class Constant : public UvColourMap {
    public:
        AColor colour;
        // Ignores the shading point and logs no call, so the colour alone tells which channel was
        // evaluated.
        AColor EvalColor(ShadeContext&) override { return colour; }
    } channels[2];
    TwoChannelMap()
    {
        channels[0].colour = AColor(1, 0, 0, 1);
        channels[1].colour = AColor(0, 0, 1, 1);
    }
    BaseInterface* GetInterface(Interface_ID id) override
    {
        if (id == IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID || id == IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID) {
            // Both ids get the same object. The cast picks the interface's own base within this
            // class, since the class inherits from two sides; other ids go on to UvColourMap.
            return static_cast<IMultipleOutputChannelsWithChannelValues*>(this);
        }
        return UvColourMap::GetInterface(id);
    }
    // Declaring one GetInterface hides the inherited overloads of that name, so this form is
    // repeated to keep both callable.
    void* GetInterface(ULONG id) override { return UvColourMap::GetInterface(id); }
    int NumOutputChannels() override { return 2; }
    MSTR GetOutputChannelName(int) override { return MSTR(); }
    MSTR GetOutputChannelLocalizedName(int) override { return MSTR(); }
    ParamType2 GetOutputChannelType(int) override { return TYPE_TEXMAP; }
    // The channels are texture maps, so there is no plain value to give; callers get them from the
    // method below.
    bool GetOutputChannelValue(int, TimeValue, FPValue&) override { return false; }
    bool GetOutputChannelValueTexmap(int i, TimeValue, Texmap*& map) override
    {
        // Points into this object, so the channel lives only as long as the map does. The index
        // must be 0 or 1.
        map = &channels[i];
        return true;
    }
};

TEST(MaxTextureMaps, OutputSelectorShowsTheChosenChannelOfItsInput)
{
    auto* selector = static_cast<Texmap*>(GetCOREInterface()->CreateInstance(TEXMAP_CLASS_ID, OUTPUT_SELECTOR_CLASS_ID));
    ASSERT_NE(selector, nullptr);
    auto* consumer = dynamic_cast<IMultiOutputConsumer*>(selector->GetInterface(IMULTIOUTPUTCONSUMER_INTERFACE_ID));
    ASSERT_NE(consumer, nullptr);
    EXPECT_EQ(consumer->GetNumberOfInputs(), 1);

    // The selector takes its input over: deleting it deletes the source.
    auto* source = new TwoChannelMap;
    // May live on the stack because its connection is refused, so the selector never takes it
    // over.
    UvColourMap plain;
    EXPECT_FALSE(consumer->ConnectInput(0, &plain, 0)) << "no output channels";
    EXPECT_FALSE(consumer->ConnectInput(1, source, 0)) << "no such input";
    EXPECT_FALSE(consumer->ConnectInput(0, source, 2)) << "no such channel";
    // A refused connection leaves the input empty.
    EXPECT_EQ(selector->GetSubTexmap(0), nullptr);
    ASSERT_TRUE(consumer->ConnectInput(0, source, 1));
    EXPECT_EQ(consumer->GetOutputToBeUsed(0), 1);
    EXPECT_EQ(selector->GetSubTexmap(0), source);

    PointShadeContext sc;
    // Channel 1 is the blue one; red would mean that the chosen index was ignored.
    EXPECT_EQ(selector->EvalColor(sc), AColor(0, 0, 1, 1));
    sc.doMaps = FALSE;
    // With maps switched off in the context, the selector gives transparent black instead of its
    // input's colour.
    EXPECT_EQ(selector->EvalColor(sc), AColor(0, 0, 0, 0));

    FPValue result;
    FPParams params;
    FPValue input;
    input.Load(TYPE_INT, 0);
    // The single argument is the input's index. The script route must give the same answer as the
    // direct call above.
    params.params.append(input);
    EXPECT_EQ(consumer->Invoke(IMultiOutputConsumer::getOutputToBeUsed, result, &params), FPS_OK);
    EXPECT_EQ(result.i, 1);
    selector->DeleteMe();
}

TEST(MaxTextureMaps, ViewportDisplayImageAndHandles)
{
    UvColourMap map;
    DisplayHandleMaker maker(8);
    Interval valid = NEVER;
    BITMAPINFO* image = map.GetVPDisplayDIB(0, maker, valid, FALSE, 4, 2);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->bmiHeader.biWidth, 4);
    EXPECT_EQ(image->bmiHeader.biHeight, 2);
    EXPECT_EQ(image->bmiHeader.biBitCount, 32);
    // Rows from the bottom: the first row stored is v = 0.25 (blue-green-red-alpha).
    const BYTE* pixels = reinterpret_cast<const BYTE*>(image) + sizeof(BITMAPINFOHEADER);
    // 0.5 * 255 = 127.5, rounded up. Green is near 63.75 and red near 31.9, and their tolerance of
    // 1 accepts either neighbouring integer.
    EXPECT_EQ(pixels[0], 128);                     // blue 0.5
    EXPECT_NEAR(pixels[1], 0.25 * 255, 1.0);       // green = v
    EXPECT_NEAR(pixels[2], 0.125 * 255, 1.0);      // red = u of the first column
    TexHandle* handle = maker.CreateHandle(image);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle->GetHandle(), 0u);
    EXPECT_EQ(maker.LiveHandles(), 1);
    BitmapPtr bitmap = makeBitmap(BMM_TRUE_32, 2, 2);
    TexHandle* second = maker.CreateHandle(bitmap.get(), U_MIRROR);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->GetHandle(), handle->GetHandle());
    // The flags are those given with the most recent handle, the one made from the bitmap.
    EXPECT_EQ(maker.LastSymFlags(), U_MIRROR);
    handle->DeleteThis();
    second->DeleteThis();
    EXPECT_EQ(maker.LiveHandles(), 0);
    // Deleting handles lowers the live count but not the number made.
    EXPECT_EQ(maker.HandlesMade(), 2);
}

} // namespace
