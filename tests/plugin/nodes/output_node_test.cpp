// The output texture map as its graph texture map drives it: the copy of
// engine images into its bitmap by both host paths, the bitmap replaced on a
// new size (and the graph texture map following it), colour spaces, its life
// cycle and script interface, evaluation at a shading point and the
// viewport handle; and the graph texture map's output operations.
#include "output_node_fixture.h"

#include "plugin/nodes/render_result_copy.h"

#include <ColorManagement/IColorPipelineMgr.h>
#include <notify.h>
#include <texture_controls.h>

#include <cmath>

namespace {

using namespace Zel::Max;
using Nodes::OutputNode;
using NodeTest::EngineImage;

// One case of the copy test. The row's format is declared on the output and given to the source
// texture as well. The storage type is checked twice: in the map's bitmap info before the copy,
// and on the storage itself after it.
struct CopyRow {
    const char* name;
    std::uint8_t format;
    // Two bits for each channel, red lowest, naming the component it is read from. 0xE4 is 11 10
    // 01 00, so red, green, blue and alpha come from components 0, 1, 2 and 3; 0xC6 is 11 00 01
    // 10, so red comes from component 2 and blue from component 0.
    std::uint8_t order;
    int storageType;
    // Two source pixels (filled by the test per layout) and what reads back.
    BMM_Color_fl expected[2];
};

class OutputNodeTest : public NodeTest::OutputNodeFixture {};

// The parameter is the value handed to SetDirectStorageAccess, so the whole table of formats runs
// once for either host path.
class OutputNodeCopyTest : public NodeTest::OutputNodeFixture, public ::testing::WithParamInterface<bool> {};

// Fills pixel i of the image in the layout the engine gives that format.
void FillPixels(EngineImage& image, std::uint8_t format)
{
    // Clearing bit 0x20 sends format 0x20 to the 0x00 case. The other formats of the table do not
    // have that bit and keep their own case.
    switch (format & ~0x20u) {
    case 0x00:
        if (image.texture.channelOrder == 0xC6) { // blue, green, red, alpha in memory
            image.Set<std::uint8_t>(0, {153, 102, 51, 102});
            image.Set<std::uint8_t>(1, {0, 255, 204, 51});
        } else {
            // In eighths of a byte's range the values are exact fifths: 51/255 is 0.2, 102 is 0.4,
            // 153 is 0.6 and 204 is 0.8. Both byte orders therefore share one expected colour.
            image.Set<std::uint8_t>(0, {51, 102, 153, 102});
            image.Set<std::uint8_t>(1, {204, 255, 0, 51});
        }
        break;
    case 0x0C: image.Set<std::uint8_t>(0, {51}); image.Set<std::uint8_t>(1, {255}); break;
    case 0x10:
        // The same fifths in 16 bits: 13107/65535 is 0.2, 26214 is 0.4, 39321 is 0.6 and 52428 is
        // 0.8.
        image.Set<std::uint16_t>(0, {13107, 26214, 39321, 26214});
        image.Set<std::uint16_t>(1, {65535, 0, 52428, 13107});
        break;
    case 0x1C:
    case 0x5C: image.Set<std::uint16_t>(0, {13107}); image.Set<std::uint16_t>(1, {65535}); break;
    case 0x40: // order 0x1B: alpha, blue, green, red in memory
        // With order 0x1B red is component 3 and alpha component 0, so this pixel reads back as
        // 0.25, 0.5, 0.75 with alpha 0.375. The second one holds 2.5 and -1, which must come
        // through without being clamped to 0..1.
        image.Set<float>(0, {0.375f, 0.75f, 0.5f, 0.25f});
        image.Set<float>(1, {0.625f, -1.0f, 2.5f, 0.125f});
        break;
    case 0x4C: image.Set<float>(0, {0.125f}); image.Set<float>(1, {2.5f}); break;
    // Reached by format 0x50, whose bitmap is expected to stay blank. The values are not zero, so
    // a pixel copied by mistake would show.
    default: image.Set<std::uint16_t>(0, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}); break;
    }
}

// The size of a one by one texture is the size of one pixel, which keeps the test buffers in step
// with the engine's own size calculation.
std::size_t BytesPerPixel(std::uint8_t format) { return Korvane::levelZeroSize(format, 1, 1, 8); }

constexpr float k02 = 0.2f, k04 = 0.4f, k06 = 0.6f, k08 = 0.8f;

// The colour types keep each pixel's own alpha; the grey types keep none
// and read back opaque.
TEST_P(OutputNodeCopyTest, EachEngineFormatLandsInItsStorageTypeWithItsAlpha)
{
    const bool direct = GetParam();
    const CopyRow rows[] = {
        {"8-bit rgba", 0x00, 0xE4, BMM_TRUE_32, {{k02, k04, k06, k04}, {k08, 1, 0, k02}}},
        {"8-bit bgra", 0x00, 0xC6, BMM_TRUE_32, {{k02, k04, k06, k04}, {k08, 1, 0, k02}}},
        {"format 0x20 as 0", 0x20, 0xE4, BMM_TRUE_32, {{k02, k04, k06, k04}, {k08, 1, 0, k02}}},
        {"8-bit grey", 0x0C, 0xE4, BMM_GRAY_8, {{k02, k02, k02, 1}, {1, 1, 1, 1}}},
        {"16-bit rgba", 0x10, 0xE4, BMM_TRUE_64, {{k02, k04, k06, k04}, {1, 0, k08, k02}}},
        {"16-bit grey", 0x1C, 0xE4, BMM_GRAY_16, {{k02, k02, k02, 1}, {1, 1, 1, 1}}},
        {"16-bit grey 0x5C", 0x5C, 0xE4, BMM_GRAY_16, {{k02, k02, k02, 1}, {1, 1, 1, 1}}},
        {"float rgba, order applied", 0x40, 0x1B, BMM_FLOAT_RGBA_32,
         {{0.25f, 0.5f, 0.75f, 0.375f}, {0.125f, 2.5f, -1, 0.625f}}},
        {"float grey", 0x4C, 0xE4, BMM_FLOAT_GRAY_32, {{0.125f, 0.125f, 0.125f, 1}, {2.5f, 2.5f, 2.5f, 1}}},
        {"format 0x50 stays blank", 0x50, 0xE4, BMM_TRUE_16, {{0, 0, 0, 1}, {0, 0, 0, 1}}},
    };
    for (const CopyRow& row : rows) {
        SCOPED_TRACE(row.name);
        // One test body runs all the rows, so the fixture is rebuilt by hand for each. The
        // instance is dropped before the description's outputs are cleared, and Instance() is
        // called again once the row's single output is in place.
        TearDown();
        SetUp();
        instance_.reset();
        graph_.desc().outputs.clear();
        AddOutput(7, "Out", row.format, 1);
        Instance();
        CreateMaps();
        OutputNode* map = Map(0);
        ASSERT_NE(map->GetBitmap(0), nullptr);
        EXPECT_EQ(map->GetBitmapInfo().Type(), row.storageType);

        EngineImage image(2, 1, row.format, BytesPerPixel(row.format), row.order);
        FillPixels(image, row.format);
        BitmapControl::SetDirectStorageAccess(direct);
        map->CopyRenderResultToBitmap(image.texture, false);
        // The setting is static and outlives this row, so it goes back to true before the next
        // ASSERT, which could leave the body early.
        BitmapControl::SetDirectStorageAccess(true);

        Bitmap* bitmap = map->GetBitmap(0);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bitmap->Storage(), nullptr);
        EXPECT_EQ(bitmap->Storage()->Type(), row.storageType);
        EXPECT_EQ(bitmap->Width(), 2);
        EXPECT_EQ(bitmap->Height(), 1);
        for (int x = 0; x < 2; ++x) {
            BMM_Color_fl pixel;
            ASSERT_EQ(bitmap->GetPixels(x, 0, 1, &pixel), 1);
            // An 8-bit step is 1/255, about 0.0039: 0.003 lets a value round to its nearest step
            // but not land a whole step away. A 16-bit step is about 1.5e-5, so 1e-5 does the same
            // for the deeper types.
            const float tolerance = row.storageType == BMM_TRUE_32 || row.storageType == BMM_GRAY_8 ? 0.003f : 1e-5f;
            EXPECT_NEAR(pixel.r, row.expected[x].r, tolerance) << x;
            EXPECT_NEAR(pixel.g, row.expected[x].g, tolerance) << x;
            EXPECT_NEAR(pixel.b, row.expected[x].b, tolerance) << x;
            EXPECT_NEAR(pixel.a, row.expected[x].a, tolerance) << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DirectAndPutPixels, OutputNodeCopyTest, ::testing::Bool());

TEST_F(OutputNodeTest, ATextureOfFewerBytesThanTheStorageLayoutReadsIsNotCopied)
{
    // A float colour output given an 8-bit texture, and an 8-bit grey output
    // given a 16-bit one: the texture holds 4 (2) bytes a pixel, the copy
    // would read 16 (1, with the output's format read as one byte): nothing
    // is copied and the buffers are not read past their end.
    AddOutput(7, "Colour", 0x40, 1);
    AddOutput(8, "Grey", 0x0C, 10);
    Instance();
    CreateMaps();
    // 16 pixels of 4 bytes make 64 bytes, where a copy of 16-byte float pixels would read 256.
    EngineImage small(4, 4, 0x00, 4);
    // All bits set makes a wrongly copied pixel visible: as bytes it reads as full white, and as a
    // float it is a NaN, which also fails the comparison with 0.
    std::fill(small.bytes.begin(), small.bytes.end(), 0xFF);
    EngineImage wide(4, 4, 0x1C, 2);
    std::fill(wide.bytes.begin(), wide.bytes.end(), 0xFF);
    for (bool direct : {true, false}) {
        BitmapControl::SetDirectStorageAccess(direct);
        Map(0)->CopyRenderResultToBitmap(small.texture, false);
        Map(1)->CopyRenderResultToBitmap(wide.texture, false);
        for (std::size_t i = 0; i < 2; ++i) {
            BMM_Color_fl pixel;
            // The far corner is the pixel whose source lies last in the buffer, and it must still
            // hold the 0 the bitmap started with.
            ASSERT_EQ(Map(i)->GetBitmap(0)->GetPixels(3, 3, 1, &pixel), 1);
            EXPECT_EQ(pixel.r, 0.0f) << i;
        }
    }
}

// Follows one map through the ways its bitmap changes: a copy of another size, a size the host
// refuses, and a bitmap handed in as a property. After the changes the graph texture map's own
// answer is compared too, since it must not go on showing a bitmap the map has given up.
TEST_F(OutputNodeTest, AResultOfAnotherSizeReplacesTheBitmapAndTheShowingNodeFollows)
{
    AddOutput(7, "Base Color", 0x00, 1);
    Instance();
    CreateMaps();
    OutputNode* map = Map(0);
    node_->ShowOutput(MSTR(u"Base Color"), 1);
    Bitmap* first = map->GetBitmap(0);
    // This is the last use of first; the copy below replaces the bitmap it points to.
    EXPECT_EQ(node_->GetBitmap(0), first);

    EngineImage image(8, 4, 0x00, 4);
    map->CopyRenderResultToBitmap(image.texture, false);
    Bitmap* second = map->GetBitmap(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Width(), 8);
    EXPECT_EQ(second->Height(), 4);
    EXPECT_EQ(node_->GetBitmap(0), second);
    EXPECT_EQ(map->GetBitmapInfo().Width(), 8);

    // The host refuses the next size: the map and the node show nothing.
    BitmapControl::SetCreateFails(true);
    // 16 by 4 differs from the 8 by 4 bitmap in place, so the copy has to ask the host for a new
    // one. When that fails the old bitmap is not kept as a fallback.
    EngineImage larger(16, 4, 0x00, 4);
    map->CopyRenderResultToBitmap(larger.texture, false);
    EXPECT_EQ(map->GetBitmap(0), nullptr);
    EXPECT_EQ(node_->GetBitmap(0), nullptr);
    // A further copy into no bitmap does nothing.
    map->CopyRenderResultToBitmap(larger.texture, false);
    EXPECT_EQ(map->GetBitmap(0), nullptr);
    // Creation has to work again before the property checks below, which get their bitmaps from
    // TheManager.
    BitmapControl::SetCreateFails(false);

    // Property 273 hands the map a bitmap; the node follows it, and with a
    // null bitmap shows none.
    BitmapInfo info;
    info.SetType(BMM_TRUE_32);
    info.SetWidth(2);
    info.SetHeight(2);
    node_->ShowOutput(MSTR(u"Base Color"), 1);
    EXPECT_EQ(map->SetProperty(OutputNode::kPropertySetBitmap, TheManager->Create(&info)), 1);
    Bitmap* given = map->GetBitmap(0);
    ASSERT_NE(given, nullptr);
    // The node lost its bitmap in the failed copy, so the output is chosen again now that the map
    // has one. From here on the replacement and the null bitmap are followed without another
    // ShowOutput.
    node_->ShowOutput(MSTR(u"Base Color"), 1);
    EXPECT_EQ(node_->GetBitmap(0), given);
    EXPECT_EQ(map->SetProperty(OutputNode::kPropertySetBitmap, TheManager->Create(&info)), 1);
    EXPECT_EQ(node_->GetBitmap(0), map->GetBitmap(0));
    EXPECT_NE(node_->GetBitmap(0), nullptr);
    EXPECT_EQ(map->SetProperty(OutputNode::kPropertySetBitmap, nullptr), 1);
    EXPECT_EQ(node_->GetBitmap(0), nullptr);
    // A property id the map does not know is answered with 0, against 1 for one it handled.
    EXPECT_EQ(map->SetProperty(12345, nullptr), 0);
}

TEST_F(OutputNodeTest, ColourSpacesFollowTheUsageGroupAndNotification272AppliesThemAgain)
{
    auto* pipeline = MaxSDK::ColorManagement::IColorPipelineMgr::GetInstance();
    // Three distinct names tell which rule was used: one for .jpg, one for .hdr and one for files
    // matching neither. The last is not expected in a row, so it would show that the rules were
    // missed.
    pipeline->SetFileInputRules({{MSTR(u".jpg"), MSTR(u"jpg space")}, {MSTR(u".hdr"), MSTR(u"hdr space")}},
                                MSTR(u"other space"));
    pipeline->SetDataColorSpace(MSTR(u"data space"));
    struct Row {
        const char* label;
        std::int32_t format;
        std::int32_t usage;
        float gamma;
        const char16_t* spaceBefore; // at creation, before the bitmap exists
        const char16_t* spaceAfter;  // after notification 272
    };
    // The colour usages 1 and 3 take the space of a file rule. At creation both get the .jpg rule;
    // after the notification the float output moves to the .hdr rule while the 8-bit one stays.
    // Usage 19 gets the data space although its format is float, and usage 5 requests no space at
    // all. Only the two colour rows have gamma 2.2.
    const Row rows[] = {
        {"Base Color", 0x00, 1, 2.2f, u"jpg space", u"jpg space"},
        {"Emissive", 0x40, 3, 2.2f, u"jpg space", u"hdr space"},
        {"Roughness", 0x4C, 19, 1.0f, u"data space", u"data space"},
        {"Normal", 0x00, 5, 1.0f, u"", u""},
    };
    std::uint32_t uid = 1;
    for (const Row& row : rows) {
        AddOutput(uid++, row.label, row.format, row.usage);
    }
    Instance();
    CreateMaps();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const BitmapInfo& info = Map(i)->GetBitmapInfo();
        EXPECT_FLOAT_EQ(info.Gamma(), rows[i].gamma);
        EXPECT_EQ(info.GetRequestedColorSpace().str(), rows[i].spaceBefore);
        // The custom gamma is 1.0 in all the rows, including those whose Gamma() is 2.2, so the
        // two values must not be mixed up.
        EXPECT_FLOAT_EQ(info.GetCustomGamma(), 1.0f);
        EXPECT_NE(info.GetCustomFlags() & BMM_CUSTOM_FILEGAMMA, 0u);
    }
    BroadcastNotification(NOTIFY_NODE_COLOR_SPACE_CHANGED);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].label);
        const BitmapInfo& info = Map(i)->GetBitmapInfo();
        EXPECT_EQ(info.GetRequestedColorSpace().str(), rows[i].spaceAfter);
        // The usage 5 row requests no colour space, so its rule source is left unchecked.
        if (rows[i].usage != 5) {
            EXPECT_EQ(info.GetColorSpaceRuleSource(), ColorSpaceRuleSource::kUserSelection);
        }
    }
    // The rules live in the one shared pipeline manager and would carry over into later tests. The
    // checks above are EXPECTs, which do not leave the body, so a failed one still gets here.
    pipeline->ResetRules();
}

TEST_F(OutputNodeTest, ABoundMapOutlivesTheHostsDeleteAndAnswersItsNamesThroughIQNTO)
{
    AddOutput(7, "Height", 0x0C, 10);
    Instance();
    OutputNode* map = node_->CreateOutputNode(instance_->outputs()[0]);
    ASSERT_NE(map, nullptr);
    // The handle stays usable after the map is deleted: looking it up then gives null, where the
    // pointer itself could no longer be touched.
    AnimHandle handle = Animatable::GetHandleByAnim(map);
    // The output instance keeps the map's handle as its user data, and
    // OutputNodeFromOutputInstance leads from the instance back to the map.
    EXPECT_EQ(instance_->outputs()[0]->userData(), handle);
    EXPECT_EQ(Nodes::OutputNodeFromOutputInstance(instance_->outputs()[0]), map);

    map->DeleteThis(); // bound: the host's delete is ignored
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), static_cast<Animatable*>(map));

    node_->SetName(MSTR(u"Wood Node"));
    map->SetName(MSTR(u"Wood Node Height"));
    Commands::IOutputNode* script = map;
    struct Call {
        FunctionID id;
        FPStatus status;
        const char16_t* text;
    };
    // Function 0 answers with the name of the graph texture map, function 1 with the map's own.
    // The ids just outside that range, 2 and -1, must be refused.
    for (const Call& call : {Call {0, FPS_OK, u"Wood Node"}, Call {1, FPS_OK, u"Wood Node Height"},
                             Call {2, FPS_NO_SUCH_FUNCTION, nullptr}, Call {-1, FPS_NO_SUCH_FUNCTION, nullptr}}) {
        FPValue result;
        EXPECT_EQ(script->Invoke(call.id, result), call.status) << call.id;
        if (call.text != nullptr) {
            EXPECT_EQ(result.type, TYPE_TSTR_BR);
            EXPECT_EQ(result.tstr->str(), call.text);
        }
    }
    FPInterfaceDesc* desc = script->GetDesc();
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->ID, IQNTO_INTERFACE_ID);
    EXPECT_EQ(desc->internal_name.str(), u"IQNTO");
    EXPECT_EQ(desc->flags, FP_MIXIN);
    ASSERT_EQ(desc->functions.size(), 2u);
    // The descriptor lists function 1 before function 0, so a position in this list is not a
    // function id.
    EXPECT_EQ(desc->functions[0].ID, 1);
    EXPECT_EQ(desc->functions[0].internal_name.str(), u"getOutputName");
    EXPECT_EQ(desc->functions[1].ID, 0);
    EXPECT_EQ(desc->functions[1].result_type, TYPE_TSTR_BV);
    EXPECT_EQ(script->GetDescByID(IQNTO_INTERFACE_ID), desc);
    EXPECT_EQ(script->GetDescByID(BITMAPTEX_INTERFACE), nullptr);
    // The bitmap-texture mixin gives the same answers.
    auto* bitmapMixin = static_cast<FPMixinInterface*>(static_cast<BitmapTex*>(map));
    // The cast goes by way of BitmapTex to reach the mixin of that base, not the one script points
    // to. Asked through it, the descriptor is still the same object.
    EXPECT_EQ(map->GetInterface(BITMAPTEX_INTERFACE), static_cast<BaseInterface*>(bitmapMixin));
    EXPECT_EQ(bitmapMixin->GetDesc(), desc);

    // Once its graph texture map is gone the parent name is empty.
    node_->DeleteMe();
    // The map outlives its graph texture map, and the fixture's pointer would dangle from here on,
    // so it is cleared at once.
    node_ = nullptr;
    FPValue parent;
    EXPECT_EQ(script->Invoke(0, parent), FPS_OK);
    EXPECT_EQ(parent.tstr->str(), u"");
    EXPECT_EQ(map->GetGraphNode(), nullptr);

    // Unbound, the host's delete deletes.
    map->Unbind();
    // After this call map and script are dangling; only the handle may be used to see that the
    // object has gone.
    map->DeleteThis();
    EXPECT_EQ(Animatable::GetAnimByHandle(handle), nullptr);
}

TEST_F(OutputNodeTest, ClearingTheOutputsDeletesTheMapsAndTheShownBitmap)
{
    AddOutput(7, "Base Color", 0x00, 1);
    AddOutput(8, "Normal", 0x00, 5);
    Instance();
    CreateMaps();
    EXPECT_EQ(node_->NumOutputChannels(), 2);
    // Chosen by label, or by the usage code when no label matches.
    node_->ShowOutput(MSTR(u"Normal"), 99);
    // The outputs have usages 1 and 5, so 99 matches neither and the label alone makes the choice.
    EXPECT_EQ(node_->GetBitmap(0), Map(1)->GetBitmap(0));
    EXPECT_EQ(node_->GetShownOutputName().str(), u"Normal");
    // Here the label matches nothing and usage 1 picks the first map.
    node_->ShowOutput(MSTR(u"nothing"), 1);
    EXPECT_EQ(node_->GetBitmap(0), Map(0)->GetBitmap(0));
    node_->ShowOutput(MSTR(u"nothing"), 99);
    EXPECT_EQ(node_->GetBitmap(0), Map(0)->GetBitmap(0));
    // With neither label nor usage matching, the bitmap shown is still the first map's, yet the
    // name is taken over as given.
    EXPECT_EQ(node_->GetShownOutputName().str(), u"nothing");

    // The handles are taken while the maps live, since ClearOutputNodes deletes them and leaves no
    // pointer fit to use.
    const AnimHandle first = Animatable::GetHandleByAnim(Map(0));
    const AnimHandle second = Animatable::GetHandleByAnim(Map(1));
    node_->ClearOutputNodes();
    EXPECT_TRUE(node_->GetOutputNodes().empty());
    EXPECT_EQ(node_->GetBitmap(0), nullptr);
    EXPECT_EQ(Animatable::GetAnimByHandle(first), nullptr);
    EXPECT_EQ(Animatable::GetAnimByHandle(second), nullptr);
    EXPECT_EQ(Nodes::OutputNodeFromOutputInstance(instance_->outputs()[0]), nullptr);
}

TEST_F(OutputNodeTest, TheHostRefusingABitmapDropsTheNewMap)
{
    AddOutput(7, "Base Color", 0x00, 1);
    Instance();
    BitmapControl::SetCreateFails(true);
    EXPECT_EQ(node_->CreateOutputNode(instance_->outputs()[0]), nullptr);
    // A failed creation leaves nothing behind on the output instance: the lookup finds no
    // half-made map.
    EXPECT_EQ(Nodes::OutputNodeFromOutputInstance(instance_->outputs()[0]), nullptr);
}

// A float RGBA result of alpha 0.3 evaluated through the map: alpha source
// 0 gives the pixel's own alpha, 1 an opaque one, 2 the mean of the colour;
// with premultiplied alpha off the colour is scaled by the alpha chosen.
TEST_F(OutputNodeTest, TheAlphaSourceChoosesTheAlphaOfAnEvaluation)
{
    AddOutput(7, "Base Color", 0x40, 1);
    Instance();
    CreateMaps();
    OutputNode* map = Map(0);
    EngineImage image(2, 2, 0x40, 16);
    // All four pixels are alike, so the result does not depend on where or how the bitmap is
    // sampled.
    for (std::size_t i = 0; i < 4; ++i) {
        image.Set<float>(i, {0.6f, 0.3f, 0.9f, 0.3f});
    }
    map->CopyRenderResultToBitmap(image.texture, false);
    struct Row {
        int alphaSource;
        int premultiplied;
        AColor expected;
    };
    // The mean of 0.6, 0.3 and 0.9 is 0.6, the alpha of source 2. With premultiplied alpha off and
    // source 0 the colour is scaled by 0.3, giving 0.18, 0.09 and 0.27; with source 1 it is scaled
    // by 1 and stays as it was.
    const Row rows[] = {
        {0, 1, AColor(0.6f, 0.3f, 0.9f, 0.3f)},    {1, 1, AColor(0.6f, 0.3f, 0.9f, 1.0f)},
        {2, 1, AColor(0.6f, 0.3f, 0.9f, 0.6f)},    {0, 0, AColor(0.18f, 0.09f, 0.27f, 0.3f)},
        {1, 0, AColor(0.6f, 0.3f, 0.9f, 1.0f)},
    };
    TextureControl::PointShadeContext sc;
    sc.uvw = Point3(0.25f, 0.25f, 0.0f);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "source " << row.alphaSource << ", premultiplied " << row.premultiplied);
        map->SetAlphaSource(row.alphaSource);
        map->SetPremultAlpha(row.premultiplied);
        // EvalColor answers from the context's cache when it holds a value for the map, so without
        // this the later rows would get the first row's colour.
        sc.ClearCache();
        const AColor colour = map->EvalColor(sc);
        EXPECT_NEAR(colour.r, row.expected.r, 1e-6f);
        EXPECT_NEAR(colour.g, row.expected.g, 1e-6f);
        EXPECT_NEAR(colour.b, row.expected.b, 1e-6f);
        EXPECT_NEAR(colour.a, row.expected.a, 1e-6f);
    }
}

TEST_F(OutputNodeTest, EvaluationAtAShadingPointAndTheViewportHandle)
{
    AddOutput(7, "Base Color", 0x40, 1);
    Instance();
    CreateMaps();
    OutputNode* map = Map(0);
    EngineImage image(2, 2, 0x40, 16);
    for (std::size_t i = 0; i < 4; ++i) {
        image.Set<float>(i, {0.5f, 0.5f, 0.5f, 0.5f});
    }
    map->CopyRenderResultToBitmap(image.texture, false);
    ASSERT_NE(map->GetTheUVGen(), nullptr);
    ASSERT_NE(map->GetTexout(), nullptr);

    TextureControl::PointShadeContext sc;
    sc.uvw = Point3(0.25f, 0.25f, 0.0f);
    struct Row {
        const char* name;
        bool mapsOn;
        bool bitmap;
        bool cached;
        int premultiplied;
        AColor expected;
    };
    // Maps switched off and a missing bitmap both give opaque magenta. The cached colour is unlike
    // the image's, so it can only have come from the cache. With premultiplied alpha off, 0.5 is
    // scaled by the mean 0.5 to 0.25. The row without a bitmap has to stay last, because it
    // deletes the bitmap for good.
    const Row rows[] = {
        {"maps off", false, true, false, 1, AColor(1, 0, 1, 1)},
        {"cached value", true, true, true, 1, AColor(0.1f, 0.2f, 0.3f, 0.4f)},
        {"premultiplied", true, true, false, 1, AColor(0.5f, 0.5f, 0.5f, 0.5f)},
        {"premultiplied alpha off", true, true, false, 0, AColor(0.25f, 0.25f, 0.25f, 0.5f)},
        {"no bitmap", true, false, false, 1, AColor(1, 0, 1, 1)},
    };
    map->SetAlphaSource(2); // alpha: the mean of red, green and blue
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sc.doMaps = row.mapsOn;
        sc.ClearCache();
        if (row.cached) {
            sc.PutCache(map, row.expected);
        }
        map->SetPremultAlpha(row.premultiplied);
        if (!row.bitmap) {
            map->DeleteBitmap();
        }
        AColor colour = map->EvalColor(sc);
        EXPECT_NEAR(colour.r, row.expected.r, 1e-6f);
        EXPECT_NEAR(colour.g, row.expected.g, 1e-6f);
        EXPECT_NEAR(colour.b, row.expected.b, 1e-6f);
        EXPECT_NEAR(colour.a, row.expected.a, 1e-6f);
    }
    sc.ClearCache();
    // The bitmap is still deleted from the last row: the mono value is 0 and the normal is not
    // perturbed.
    EXPECT_EQ(map->EvalMono(sc), 0.0f);
    Point3 flat = map->EvalNormalPerturb(sc);
    EXPECT_EQ(flat, Point3(0, 0, 0));
    EXPECT_TRUE(map->Validity(0).Empty());
    EXPECT_TRUE(map->Validity(4800).Empty());
    Interval valid = Interval(0, 100);
    map->Update(50, valid);
    // The map reports an empty validity at both times, but its Update leaves the caller's interval
    // as it was passed in.
    EXPECT_EQ(valid, Interval(0, 100));

    // The viewport handle: made once, dropped by property 80 and by turning
    // the display off.
    BitmapInfo info = map->GetBitmapInfo();
    // The loop above deleted the bitmap, so a new one is made from the map's own info and filled
    // again before a viewport handle can be asked for.
    map->SetBitmap(TheManager->Create(&info));
    map->CopyRenderResultToBitmap(image.texture, false);
    TextureControl::DisplayHandleMaker maker(4);
    const DWORD_PTR handle = map->GetActiveTexHandle(0, maker);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(map->GetActiveTexHandle(0, maker), handle);
    // The second request returned the same handle, and the maker's count shows that it was not
    // merely made again with an equal value.
    EXPECT_EQ(maker.HandlesMade(), 1);
    EXPECT_EQ(map->SetProperty(OutputNode::kPropertyReleaseViewport, nullptr), 1);
    EXPECT_EQ(maker.LiveHandles(), 0);
    map->GetActiveTexHandle(0, maker);
    EXPECT_EQ(maker.HandlesMade(), 2);
    map->ActivateTexDisplay(FALSE);
    EXPECT_EQ(maker.LiveHandles(), 0);
    map->SetGBufID(3);
    sc.doMaps = TRUE;
    // The value of the evaluation without a bitmap must not be answered from the cache here. This
    // evaluation also leaves the map's G-buffer id in the context.
    sc.ClearCache();
    EXPECT_GT(map->EvalMono(sc), 0.0f);
    EXPECT_EQ(sc.GBufferID(), 3);
}

TEST_F(OutputNodeTest, TheMapTakesACopyOfTheNodesUVGeneratorOnEachCopyAndUpdate)
{
    AddOutput(7, "Base Color", 0x00, 1);
    Instance();
    CreateMaps();
    OutputNode* map = Map(0);
    EXPECT_EQ(map->GetTheUVGen(), nullptr);
    EngineImage image(2, 2, 0x00, 4);
    map->CopyRenderResultToBitmap(image.texture, false);
    UVGen* copy = map->GetTheUVGen();
    ASSERT_NE(copy, nullptr);
    // The map must hold a generator of its own: sharing the node's would tie the two objects'
    // lifetimes and settings together.
    EXPECT_NE(copy, node_->GetUVGen());
    // The generator copy is not offered as a reference. The map has a single one, and its one
    // named sub-animation is the texture output.
    EXPECT_EQ(map->GetReference(1), nullptr);
    EXPECT_EQ(map->NumRefs(), 1);
    EXPECT_EQ(map->SubAnimName(0).str(), u"Quintaria Texture Output");
    EXPECT_EQ(map->SubAnim(0), map->GetTexout());

    node_->GetUVGen()->SetMapChannel(4);
    Interval valid = FOREVER;
    // The channel was changed on the node's generator, which the map's copy does not see by
    // itself; the node's Update brings it across. The earlier pointer, copy, is not used again,
    // and the generator is fetched anew.
    node_->Update(0, valid);
    ASSERT_NE(map->GetTheUVGen(), nullptr);
    EXPECT_EQ(map->GetMapChannel(), 4);
}

} // namespace
