// What the host asks of a graph texture map as of any bitmap texture map:
// colour evaluation, the sub-texture-map slots of its image inputs, its
// asset and the materials that use it. Nodes made by the class descriptor.
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/core/render_service.h"
#include "plugin/nodes/graph_node.h"
#include "tests/plugin/host/input_package.h"
#include "tests/plugin/package_fixture.h"

#include "framework/model/input_image.h"
#include "framework/model/input_instance_image.h"

#include <AssetManagement/IAssetAccessor.h>
#include <bitmap.h>
#include <host_controls.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Zel::Max;
using Nodes::GraphNode;
using PluginTest::GraphSpec;
using PluginTest::InputXml;
using PluginTest::SolidMap;

// A shade context at one texture coordinate.
class PointContext : public ShadeContext {
public:
    // The channel argument is ignored, so an evaluation lands on the same point, a quarter of the
    // way in on both axes, whatever map channel the node asks for.
    Point3 UVW(int) override { return Point3(0.25f, 0.25f, 0.0f); }
    Point3 DUVW(int) override { return Point3(0.0f, 0.0f, 0.0f); }
    // Zero derivatives give the sample no extent on the surface, so a result cannot depend on a
    // filter footprint.
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(0.0f, 0.0f, 0.0f); }
};

// A UV generator that answers one colour whatever the sampler holds.
class FixedUVGen : public UVGen {
public:
    explicit FixedUVGen(const AColor& colour) : colour_(colour) {}
    // The sampler is never called, so a colour that differs from colour_ in a test was changed by
    // the node after sampling.
    AColor EvalUVMap(ShadeContext&, MapSampler*, BOOL) override { return colour_; }
    float EvalUVMapMono(ShadeContext&, MapSampler*, BOOL) override { return colour_.r; }
    Point2 EvalDeriv(ShadeContext&, MapSampler*, BOOL) override { return Point2(0.0f, 0.0f); }
    void GetUV(ShadeContext&, Point2& uv, Point2& duv) override { uv = duv = Point2(0.0f, 0.0f); }
    void GetBumpDP(ShadeContext&, Point3& dPdu, Point3& dPdv) override { dPdu = dPdv = Point3(0.0f, 0.0f, 0.0f); }
    void GetUVTransform(Matrix3& transform) override { transform.IdentityMatrix(); }
    int GetTextureTiling() override { return 0; }
    void SetTextureTiling(int) override {}
    int GetUVWSource() override { return 7; }
    int GetMapChannel() override { return 1; }
    void SetMapChannel(int) override {}
    void InitSlotType(int) override {}
    int SymFlags() override { return 0; }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    // Instances come from new and are handed over as references; the test keeps no pointer to them
    // and leaves their deletion to the reference system.
    void DeleteThis() override { delete this; }

private:
    AColor colour_;
};

// A material or another reference target that refers to whatever it is
// given.

class Holder : public ReferenceTarget {
public:
    explicit Holder(SClass_ID superClass) : superClass_(superClass) {}
    SClass_ID SuperClassID() override { return superClass_; }
    int NumRefs() override { return 2; }
    // Masking with 1 folds an index onto the two slots: 0 and 2 read the first, 1 and 3 the
    // second. SetReference uses the same mask, so a write and a read with one index meet in the
    // same slot.
    RefTargetHandle GetReference(int i) override { return targets_[i & 1]; }
    // This only stores the pointer. Registering the holder as a dependent of the target is the
    // work of ReplaceReference, so tests must go through that call for a dependents walk to find
    // the holder.
    void SetReference(int i, RefTargetHandle target) override { targets_[i & 1] = target; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override { return REF_SUCCEED; }
    void DeleteThis() override { delete this; }

private:
    SClass_ID superClass_;
    RefTargetHandle targets_[2] = {};
};

// Keeps the two ways of reporting an asset in separate lists, so that a test can check that one
// was used and the other stayed empty.
class Accessors : public MaxSDK::AssetManagement::IEnumAuxAssetsCallback {
public:
    void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) override { recorded.push_back(asset.GetFileName()); }
    void DeclareAsset(MaxSDK::AssetManagement::IAssetAccessor& accessor) override
    {
        // All values are read out while the call runs. The test looks at them after the
        // enumeration has returned and keeps no accessor.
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

class GraphNodeServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostControl::SetMainThread();
        // The process id keeps test programs running side by side apart. Tests within one process
        // get the same path again, which is why TearDown removes the whole directory.
        root_ = std::filesystem::temp_directory_path() / ("graph_node_services_" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        node_ = NewNode();
    }
    void TearDown() override
    {
        // Deletion follows the order of creation, so the node from SetUp goes first and holders or
        // extra nodes made by the test body follow.
        for (ReferenceMaker* maker : made_) {
            maker->DeleteMe();
        }
        // The service goes only after the nodes that may use it. Tasks still waiting for the main
        // thread are then run until a pass runs none, which also covers tasks queued by other
        // tasks.
        DestroyRenderService();
        while (HostControl::RunPendingMainThreadTasks() > 0) {
        }
        // The bitmap switches are static and outlive the fixture, so they are put back here, even
        // when a test stopped early with creation set to fail.
        BitmapControl::Reset();
        std::filesystem::remove_all(root_);
    }
    GraphNode* NewNode()
    {
        // Create returns an untyped pointer to an Animatable. The cast must go through that type
        // first, because a direct cast to GraphNode would skip any pointer adjustment between the
        // two classes.
        auto* node = static_cast<GraphNode*>(static_cast<Animatable*>(Attributes::GetGraphNodeClassDesc()->Create(FALSE)));
        made_.push_back(node);
        return node;
    }
    // Hands an object to the fixture, which deletes it in TearDown. The test must not delete it as
    // well.
    template <class T>
    T* Made(T* maker)
    {
        made_.push_back(maker);
        return maker;
    }
    void Load(const GraphSpec& spec)
    {
        // The file name is fixed, so a test can build the same path itself, and a second Load in
        // one test would overwrite the first package.
        PackageTest::WriteBytes(root_ / "p.qntar", PluginTest::InputPackage({spec}));
        ASSERT_TRUE(node_->LoadPackage(MaxSDK::Util::Path(MSTR((root_ / "p.qntar").u16string())), false, false,
                                       nullptr, nullptr));
    }

    std::filesystem::path root_;
    GraphNode* node_ = nullptr;
    // Owns its entries: whatever is listed here is deleted exactly once, in TearDown.
    std::vector<ReferenceMaker*> made_;
};

TEST_F(GraphNodeServices, EvalColorAnswersMagentaWithoutMapsOrBitmapAndPremultipliesWhenAsked)
{
    const AColor magenta(1.0f, 0.0f, 1.0f, 1.0f);
    struct Case {
        const char* name;
        bool mapsOn;
        BOOL premultiplied;
        AColor expected;
    };
    const Case cases[] = {
        {"maps off", false, TRUE, magenta},
        {"premultiplied", true, TRUE, AColor(0.5f, 0.5f, 0.5f, 0.5f)},
        {"not premultiplied", true, FALSE, AColor(0.25f, 0.25f, 0.25f, 0.5f)},
    };
    // The generator's colour is (0.5, 0.5, 0.5) with alpha 0.5. With the flag on it comes back
    // unchanged; with it off each channel is multiplied by alpha, 0.5 * 0.5 = 0.25, while alpha
    // stays 0.5.
    node_->ReplaceReference(GraphNode::kUVGenRef, new FixedUVGen(AColor(0.5f, 0.5f, 0.5f, 0.5f)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node_->SetPremultAlpha(c.premultiplied);
        // Each case gets its own context, because a colour kept in a context is answered before
        // anything is evaluated, as the cached case below shows.
        PointContext sc;
        sc.doMaps = c.mapsOn ? TRUE : FALSE;
        EXPECT_EQ(node_->EvalColor(sc), c.expected);
        EXPECT_EQ(node_->EvalNormalPerturb(sc), Point3(0.0f, 0.0f, 0.0f));
    }
    // A value the context keeps for the map is answered as it is; the mono
    // value is the mean of the colour.
    PointContext cached;
    cached.PutCache(node_, AColor(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(node_->EvalColor(cached), AColor(0.1f, 0.2f, 0.3f, 1.0f));
    // Alpha takes no part in the mean: (0.1 + 0.2 + 0.3) / 3 = 0.2, although the cached alpha is
    // 1.
    EXPECT_FLOAT_EQ(node_->EvalMono(cached), (0.1f + 0.2f + 0.3f) * 0.33333334f);

    // Without a bitmap, or once the UV generator is gone: magenta.
    BitmapControl::SetCreateFails(true);
    // Creation fails only while this one node is made. The node from SetUp already has its bitmap,
    // so the two causes of magenta are tested apart.
    GraphNode* bare = NewNode();
    BitmapControl::SetCreateFails(false);
    PointContext sc;
    EXPECT_EQ(bare->GetBitmap(0), nullptr);
    EXPECT_EQ(bare->EvalColor(sc), magenta);
    node_->ReplaceReference(GraphNode::kUVGenRef, nullptr);
    // The earlier contexts are not reused, so a kept colour cannot hide the missing generator.
    PointContext fresh;
    EXPECT_EQ(node_->EvalColor(fresh), magenta);
    Matrix3 transform;
    // The matrix is not checked; the call only has to get by without a generator. The
    // requirements, checked next, are then zero.
    node_->GetUVTransform(transform);
    EXPECT_EQ(node_->LocalRequirements(0), 0u);
}

TEST_F(GraphNodeServices, ASampleOfTheShownBitmapGivesItsColour)
{
    Bitmap* bitmap = node_->GetBitmap(0);
    ASSERT_NE(bitmap, nullptr);
    // Every pixel one colour that the placeholder's 5-bit channels hold.
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(bitmap->Width()), BMM_Color_64 {0xFFFF, 0, 0x8421, 0xFFFF});
    // Blue 0x8421 is the 5-bit value 16 repeated from the top bit down (10000 10000 10000 1), so
    // cutting it to five bits and widening it again gives the same number. Red and green are the
    // two extremes.
    for (int y = 0; y < bitmap->Height(); ++y) {
        bitmap->PutPixels(0, y, bitmap->Width(), row.data());
    }
    BMM_Color_fl pixel;
    // The expected colour is read back from the bitmap instead of taken from the row, so both
    // sides share its storage format. With all pixels equal, the sample position and filtering
    // make no difference.
    bitmap->GetPixels(3, 3, 1, &pixel);
    PointContext sc;
    const AColor colour = node_->EvalColor(sc);
    EXPECT_FLOAT_EQ(colour.r, pixel.r);
    EXPECT_FLOAT_EQ(colour.g, pixel.g);
    EXPECT_FLOAT_EQ(colour.b, pixel.b);
    EXPECT_FLOAT_EQ(colour.a, 1.0f);
}

TEST_F(GraphNodeServices, ImageInputsAreSubTexmapSlotsThatARebuiltBlockGetsBack)
{
    GraphSpec spec;
    spec.imageOutput = true;
    // Three inputs give two slots: level is no image and is skipped, so slot 0 is first and slot 1
    // is second. Slot numbers are therefore not input positions.
    spec.inputs = InputXml("level", 5, 0, "0.5") + InputXml("first", 7, 5, "") + InputXml("second", 8, 5, "");
    EXPECT_EQ(node_->NumSubTexmaps(), 0);
    EXPECT_EQ(node_->GetSubTexmapSlotName(0).str(), u"Undefined");
    Load(spec);
    ASSERT_EQ(node_->NumSubTexmaps(), 2);
    EXPECT_EQ(node_->GetSubTexmapSlotName(0).str(), u"first");
    EXPECT_EQ(node_->GetSubTexmapSlotName(1).str(), u"second");
    EXPECT_EQ(node_->GetSubTexmapSlotName(2).str(), u"Undefined");

    // A material keeps the map alive, as a scene does.
    auto* map = new SolidMap();
    Made(new Holder(MATERIAL_CLASS_ID))->ReplaceReference(0, map);
    node_->SetSubTexmap(1, map);
    Nodes::GraphNodeParamManager& manager = node_->GetParamManager();
    // The block is addressed by parameter ID, which is looked up from the input; the slot number 1
    // used above cannot serve as that ID.
    const ParamID second = manager.GetParamIDOfInput(node_->FindInputByIdentifier("second"));
    EXPECT_EQ(node_->GetDynamicBlock()->GetReferenceTarget(second), map);
    EXPECT_EQ(node_->GetSubTexmap(1), map);
    EXPECT_EQ(node_->GetSubTexmap(0), nullptr);
    // The map was rendered into the second input's image.
    auto* image = dynamic_cast<Korvane::InputInstanceImage*>(node_->FindInputByIdentifier("second"));
    ASSERT_NE(image->image(), nullptr);
    EXPECT_EQ(dynamic_cast<Korvane::InputInstanceImage*>(node_->FindInputByIdentifier("first"))->image(), nullptr);
    const auto* pixels = static_cast<const std::uint8_t*>(image->image()->textureDesc().pixels);
    // The bytes are 0.2, 0.4 and 0.6 of 255: 51, 102 and 153.
    EXPECT_EQ(pixels[0], 51);
    EXPECT_EQ(pixels[1], 102);
    EXPECT_EQ(pixels[2], 153);

    node_->RebuildDynamicParamBlock();
    // The order of these three checks matters. The rebuilt block starts without the map, and it is
    // the GetSubTexmap call that puts it back, so reading the block first and last shows the
    // change.
    EXPECT_EQ(node_->GetDynamicBlock()->GetReferenceTarget(second), nullptr);
    EXPECT_EQ(node_->GetSubTexmap(1), map);
    EXPECT_EQ(node_->GetDynamicBlock()->GetReferenceTarget(second), map);
}

TEST_F(GraphNodeServices, TheAccessorEnumerationHandsOverThePackagePath)
{
    GraphSpec spec;
    spec.inputs = InputXml("level", 5, 0, "0.5");
    const std::u16string path = (root_ / "p.qntar").u16string();
    Load(spec);
    // Stores the full path in the parameter block itself; both enumerations below must report this
    // exact string.
    static_cast<IParamBlock2*>(node_->GetReference(GraphNode::kParamsRef))->SetValue(2, 0, path.c_str());
    Accessors callback;
    node_->EnumAuxFiles(callback, FILE_ENUM_ACCESSOR_INTERFACE);
    ASSERT_EQ(callback.declared.size(), 1u);
    const Accessors::Declared& declared = callback.declared.front();
    EXPECT_EQ(declared.desc.str(), u"Zelmark Quintaria File");
    EXPECT_EQ(declared.clientDesc.str(), u"Zelmark Quintaria File");
    EXPECT_EQ(declared.type, 1);
    EXPECT_TRUE(declared.writable);
    EXPECT_TRUE(declared.input);
    EXPECT_EQ(declared.file.str(), path);
    EXPECT_TRUE(callback.recorded.empty());

    // Without the flag the path is recorded as an input asset.
    Accessors plain;
    // A second callback object keeps the lists of the two runs apart.
    node_->EnumAuxFiles(plain, 0);
    ASSERT_EQ(plain.recorded.size(), 1u);
    EXPECT_EQ(plain.recorded.front().str(), path);
    EXPECT_TRUE(plain.declared.empty());
}

TEST_F(GraphNodeServices, AMaterialCountsOnceThroughAnIntermediateMapUpToTheDepthLimit)
{
    auto* material = Made(new Holder(MATERIAL_CLASS_ID));
    auto* middle = Made(new Holder(TEXMAP_CLASS_ID));
    auto* direct = Made(new Holder(MATERIAL_CLASS_ID));
    // The first material uses the node directly and through another map.
    middle->ReplaceReference(0, node_);
    material->ReplaceReference(0, middle);
    material->ReplaceReference(1, node_);
    direct->ReplaceReference(0, node_);
    // One only reachable through the intermediate map.
    auto* deep = Made(new Holder(MATERIAL_CLASS_ID));
    deep->ReplaceReference(0, middle);
    struct Case {
        int limit;
        int count;
    };
    // Materials that refer to the node itself are found at limit 2: material and direct. The one
    // behind middle lies a step further and is missing there, but counted at 64. Limit 1 ends
    // before any material.
    for (const Case& c : {Case {64, 3}, Case {2, 2}, Case {1, 0}}) {
        SCOPED_TRACE(c.limit);
        // The set is filled through a reference, so each limit needs an empty one. It is also what
        // lets material, reachable by two paths, add only one to the count.
        std::set<ReferenceMaker*> counted;
        EXPECT_EQ(GraphNode::GetMaterialDependents(node_, c.limit, 0, counted), c.count);
    }
    std::set<ReferenceMaker*> counted;
    EXPECT_EQ(GraphNode::GetMaterialDependents(nullptr, 64, 0, counted), 0);
}

} // namespace
