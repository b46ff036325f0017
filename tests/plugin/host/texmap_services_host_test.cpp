// What the host asks of a graph texture map as of any bitmap texture map,
// through the host driver: colour evaluation at a shading point, the
// package file handed to asset enumeration, and the materials that use the
// node counted by the script interface.
#include "engine_watch.h"
#include "node_access.h"
#include "plugin_shutdown.h"
#include "script_package.h"
#include "staged_plugin.h"

#include "tests/plugin/package_fixture.h"

#include <AssetManagement/IAssetAccessor.h>
#include <host_controls.h>
#include <texture_controls.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PluginTest;

constexpr Class_ID kGraphNodeClass(0x50fea622, 0x964a50ea);
const AColor kMagenta(1.0f, 0.0f, 1.0f, 1.0f);

ProcessPlugin& Started() { return StartPluginOnce("[Quintaria Renderer Settings]\nGlobalX=16\nGlobalY=16\nEngine=CPU\n"); }

const ::testing::Environment* const theShutDown = ::testing::AddGlobalTestEnvironment(new ShutDownPlugin(&Started));

// A material (super class 0xC00) or another scene object that refers to
// up to two targets.
class Referrer : public ReferenceTarget {
public:
    explicit Referrer(SClass_ID superClass) : superClass_(superClass) {}
    SClass_ID SuperClassID() override { return superClass_; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override { return i == 0 || i == 1 ? targets_[i] : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0 || i == 1) {
            targets_[i] = target;
        }
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }

private:
    SClass_ID superClass_;
    RefTargetHandle targets_[2] = {nullptr, nullptr};
};

// What an asset enumeration hands over.
class Assets : public MaxSDK::AssetManagement::IEnumAuxAssetsCallback {
public:
    void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) override { recorded.push_back(asset.GetFileName()); }
    void DeclareAsset(MaxSDK::AssetManagement::IAssetAccessor& accessor) override
    {
        declared.push_back({accessor.GetAssetDesc(), accessor.GetAssetClientDesc(), accessor.GetAssetType(),
                            accessor.IsAssetPathWritable(), accessor.IsInputAsset(), accessor.GetAsset().GetFileName()});
    }
    struct Declared {
        MSTR desc, clientDesc;
        int type;
        bool writable, input;
        MSTR file;
    };
    std::vector<MSTR> recorded;
    std::vector<Declared> declared;
};

class TexmapServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        Started();
        HostControl::SetMainThread();
        root_ = std::make_unique<TempRoot>("texmap_services");
        path_ = root_->Path() / "script.qntar";
        PackageTest::WriteBytes(path_, ScriptPackage::Bytes({{"Wood", "pkg://wood", ""}}));
    }
    void TearDown() override { EngineWatch::RunTasks(); }

    // A node that loaded the script package: it shows the output "color",
    // whose every pixel is the input "level".
    BitmapTex* LoadedNode()
    {
        BitmapTex* node = CreateTexmap(kGraphNodeClass);
        const std::u16string text = HostForm(path_);
        static_cast<IParamBlock2*>(node->GetReference(1))->SetValue(2, 0, text.c_str());
        EngineWatch::RunTasks();
        return node;
    }
    FPValue Call(BitmapTex* node, FunctionID id)
    {
        FPValue result;
        EXPECT_EQ(CallTexMap(node, id, result), FPS_OK);
        return result;
    }

    std::unique_ptr<TempRoot> root_;
    std::filesystem::path path_;
};

TEST_F(TexmapServices, ColourEvaluationSamplesTheShownImageAndAnswersMagentaWithoutMapsOrBitmap)
{
    BitmapTex* node = LoadedNode();
    const std::vector<BMM_Color_fl> shown = FloatPixels(node->GetBitmap(0));
    ASSERT_FALSE(shown.empty());
    const BMM_Color_fl pixel = shown.front();
    EXPECT_EQ(pixel.r, 0.5f); // "level"

    struct Case {
        const char* name;
        bool mapsOn;
        BOOL premultiplied;
        AColor expected;
    };
    const Case cases[] = {
        {"maps off", false, TRUE, kMagenta},
        {"a sample of the shown image", true, TRUE, AColor(pixel.r, pixel.g, pixel.b, pixel.a)},
        {"premultiplied alpha off", true, FALSE,
         AColor(pixel.r * pixel.a, pixel.g * pixel.a, pixel.b * pixel.a, pixel.a)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node->SetPremultAlpha(c.premultiplied);
        TextureControl::PointShadeContext sc;
        sc.uvw = Point3(0.3f, 0.6f, 0.0f);
        sc.doMaps = c.mapsOn ? TRUE : FALSE;
        EXPECT_EQ(node->EvalColor(sc), c.expected);
        EXPECT_EQ(node->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 0.0f));
    }
    // A value the shading point keeps for the map is answered as it is; the
    // mono value is the mean of the colour.
    TextureControl::PointShadeContext cached;
    cached.PutCache(node, AColor(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(node->EvalColor(cached), AColor(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_FLOAT_EQ(node->EvalMono(cached), (0.1f + 0.2f + 0.3f) * 0.33333334f);
    node->DeleteMe();

    // A node the bitmap manager made no bitmap for.
    BitmapControl::SetCreateFails(true);
    BitmapTex* bare = CreateTexmap(kGraphNodeClass);
    BitmapControl::SetCreateFails(false);
    ASSERT_EQ(bare->GetBitmap(0), nullptr);
    TextureControl::PointShadeContext sc;
    EXPECT_EQ(bare->EvalColor(sc), kMagenta);
    bare->DeleteMe();
}

TEST_F(TexmapServices, AnAccessorEnumerationGetsThePackagePathAsAWritableInputFile)
{
    BitmapTex* node = LoadedNode();
    Assets accessors;
    node->EnumAuxFiles(accessors, FILE_ENUM_ACCESSOR_INTERFACE);
    ASSERT_EQ(accessors.declared.size(), 1u);
    const Assets::Declared& declared = accessors.declared.front();
    EXPECT_EQ(declared.desc.str(), u"Zelmark Quintaria File");
    EXPECT_EQ(declared.clientDesc.str(), u"Zelmark Quintaria File");
    EXPECT_EQ(declared.type, 1);
    EXPECT_TRUE(declared.writable);
    EXPECT_TRUE(declared.input);
    EXPECT_EQ(declared.file.str(), HostForm(path_));
    EXPECT_TRUE(accessors.recorded.empty());

    Assets plain;
    node->EnumAuxFiles(plain, 0);
    ASSERT_EQ(plain.recorded.size(), 1u);
    EXPECT_EQ(plain.recorded.front().str(), HostForm(path_));
    EXPECT_TRUE(plain.declared.empty());
    node->DeleteMe();
}

TEST_F(TexmapServices, MaterialsAreCountedOnceThroughIntermediateMapsDownTo64Levels)
{
    BitmapTex* node = CreateTexmap(kGraphNodeClass);
    // A chain of 63 maps above the node: map k is k + 1 levels up.
    std::vector<Referrer*> chain;
    ReferenceTarget* below = node;
    for (int k = 0; k < 63; ++k) {
        chain.push_back(new Referrer(TEXMAP_CLASS_ID));
        chain.back()->ReplaceReference(0, below);
        below = chain.back();
    }
    std::vector<Referrer*> materials;
    auto material = [&materials](ReferenceTarget* target, ReferenceTarget* second = nullptr) {
        materials.push_back(new Referrer(MATERIAL_CLASS_ID));
        materials.back()->ReplaceReference(0, target);
        if (second != nullptr) {
            materials.back()->ReplaceReference(1, second);
        }
    };
    EXPECT_EQ(Call(node, 37).i, 0);
    material(node);           // direct
    material(chain[0], node); // through one map and directly: once
    material(chain[61]);      // on the deepest map still searched
    material(chain[62]);      // one level further: not searched
    EXPECT_EQ(Call(node, 37).i, 3);
    // What uses the node going, the chain and the node go with it.
    for (Referrer* made : materials) {
        made->DeleteMe();
    }
}

} // namespace
