// The output texture map as the host sees it: made by the host's
// CreateInstance from the staged plug-in, unbound, asked through its host
// bases and its script interface, handed a bitmap by property, deleted.
#include "staged_plugin.h"

#include <maxapi.h>
#include <plugapi.h>
#include <stdmat.h>
#include <texture_controls.h>

#include <gtest/gtest.h>

namespace {

using namespace PluginTest;

// One test asks an unbound map the questions a host would ask, gives it a bitmap and deletes it;
// the other reaches its script interface from the class descriptor and from the map and calls it.
// Each test makes its own map and gives it up with DeleteThis, so nothing but the started plug-in
// is shared between them.
constexpr Class_ID kOutputNodeClass(0x39670366, 0x5b80451d);
const Interface_ID kIQNTO(0x72f214f0, 0x11d33104);

ProcessPlugin& Started() { return StartPluginOnce(""); }

BitmapTex* CreateMap()
{
    Started();
    return CreateTexmap(kOutputNodeClass);
}

TEST(OutputNodeThroughTheHost, AnUnboundMapAnswersAsAnEmptyBitmapTextureAndIsDeletedByTheHost)
{
    BitmapTex* map = CreateMap();
    ASSERT_NE(map, nullptr);
    MSTR name;
    map->GetClassName(name);
    EXPECT_EQ(name.str(), u"Quintaria2Output");
    EXPECT_EQ(map->ClassID(), kOutputNodeClass);
    EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
    EXPECT_EQ(map->NumRefs(), 1);
    EXPECT_EQ(map->NumSubs(), 1);
    EXPECT_EQ(map->NumParamBlocks(), 0);
    EXPECT_EQ(map->SubAnimName(0).str(), u"Quintaria Texture Output");
    EXPECT_EQ(map->SubAnimName(1).str(), u"");
    EXPECT_EQ(map->GetBitmap(0), nullptr);
    // An empty interval means the answer holds at no time, so a caller cannot keep it as valid for
    // a later frame.
    EXPECT_TRUE(map->Validity(0).Empty());
    EXPECT_EQ(map->SupportTexDisplay(), 1);
    EXPECT_EQ(map->CreateParamDlg(nullptr, nullptr), nullptr);
    EXPECT_EQ(std::u16string(map->GetMapName()), u"");

    TextureControl::PointShadeContext sc;
    AColor colour = map->EvalColor(sc);
    // Without a source the colour is magenta, (1, 0, 1), while the mono value below is 0 and so is
    // not derived from that colour.
    EXPECT_EQ(colour.r, 1.0f);
    EXPECT_EQ(colour.g, 0.0f);
    EXPECT_EQ(colour.b, 1.0f);
    EXPECT_EQ(map->EvalMono(sc), 0.0f);
    EXPECT_EQ(map->EvalNormalPerturb(sc), Point3(0, 0, 0));
    TextureControl::DisplayHandleMaker maker(4);
    EXPECT_EQ(map->GetActiveTexHandle(0, maker), 0u);

    // A bitmap given by property 273; property 80 is taken, others are not.
    BitmapInfo info;
    info.SetType(BMM_TRUE_32);
    info.SetWidth(4);
    info.SetHeight(4);
    Bitmap* bitmap = TheManager->Create(&info);
    // SetProperty returns 1 for a property it takes and 0 for one it does not. GetBitmap then
    // hands back the very pointer that was given.
    EXPECT_EQ(map->SetProperty(273, bitmap), 1);
    EXPECT_EQ(map->GetBitmap(0), bitmap);
    EXPECT_EQ(map->SetProperty(80, nullptr), 1);
    EXPECT_EQ(map->SetProperty(81, nullptr), 0);

    // Taken while the map is alive, because its pointer may not be used after DeleteThis. The
    // handle can still be looked up, and null shows that the object is gone.
    AnimHandle handle = Animatable::GetHandleByAnim(map);
    map->DeleteThis();
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), nullptr);
}

TEST(OutputNodeThroughTheHost, IQNTOIsPublishedByTheClassAndAnswersThroughTheBitmapTextureMixin)
{
    BitmapTex* map = CreateMap();
    ASSERT_NE(map, nullptr);
    ClassDesc* desc = Started().plugin.FindClass(kOutputNodeClass);
    ASSERT_NE(desc, nullptr);
    FPInterface* published = desc->GetInterface(kIQNTO);
    ASSERT_NE(published, nullptr);
    FPInterfaceDesc* iqnto = published->GetDesc();
    ASSERT_NE(iqnto, nullptr);
    EXPECT_EQ(iqnto->internal_name.str(), u"IQNTO");
    EXPECT_EQ(iqnto->flags, FP_MIXIN);

    // Asked for under the bitmap texture's interface id, yet the description that comes back is
    // the same object the class publishes for IQNTO, which the pointer comparisons check.
    auto* mixin = static_cast<FPMixinInterface*>(map->GetInterface(BITMAPTEX_INTERFACE));
    ASSERT_NE(mixin, nullptr);
    EXPECT_EQ(mixin->GetDesc(), iqnto);
    EXPECT_EQ(mixin->GetDescByID(kIQNTO), iqnto);
    map->SetName(MSTR(u"Map Name"));
    FPValue own;
    // The id is looked up by name, so the test does not depend on the numbering of the functions.
    EXPECT_EQ(mixin->Invoke(mixin->FindFn(u"getOutputName"), own), FPS_OK);
    // The type tells which member of the value is filled, so it is checked before tstr is read.
    EXPECT_EQ(own.type, TYPE_TSTR_BR);
    EXPECT_EQ(own.tstr->str(), u"Map Name");
    FPValue parent;
    EXPECT_EQ(mixin->Invoke(mixin->FindFn(u"getParentGraphName"), parent), FPS_OK);
    EXPECT_EQ(parent.tstr->str(), u"");
    FPValue none;
    EXPECT_EQ(mixin->Invoke(5, none), FPS_NO_SUCH_FUNCTION);
    map->DeleteThis();
}

} // namespace
