// Run-time parameter blocks of graph inputs: the descriptor built from a
// graph (one parameter per input, its host type, flags, default, range,
// names and the mapping), block id allocation, and the conversion of a
// block restored from an older scene.
#include "graph_fixture.h"

#include "plugin/core/dynamic_input_pb_accessor.h"
#include "plugin/core/graph_node_class_desc.h"
#include "plugin/nodes/dynamic_param_blocks.h"

#include "framework/model/input_instance_base.h"

#include <control.h>
#include <hold.h>
#include <imtl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Zel::Max;
using Korvane::Math::Vector2;
using Korvane::Math::Vector3;
using Korvane::Math::Vector4;
using NodeTest::GraphFixture;

// A null pointer becomes "(none)", so a parameter without a name can be compared as text like the
// others.
std::string narrow(const MCHAR* text)
{
    return text == nullptr ? "(none)" : CStr::FromWStr(WStr(text)).str();
}

// Joins the values with commas and no spaces. "%g" keeps at most six significant digits, so 0.1f,
// which is not exactly 0.1, still prints as "0.1", and 1.0f prints as "1". The expected lines rely
// on both.
std::string numbers(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values) {
        char buffer[32];
        // The comma goes before a value, and only once something has been written: {0.25, 0.5}
        // gives "0.25", then ",0.5".
        std::snprintf(buffer, sizeof buffer, "%s%g", out.empty() ? "" : ",", static_cast<double>(v));
        out += buffer;
    }
    return out;
}

// Default and range of a parameter in the form its host type stores them.
std::string valueText(ParamType2 type, const ParamValue& v)
{
    // The type selects which member of the value is read, so a wrong type would print another
    // member's bits. Booleans are read as whole numbers, and colours as four components, which
    // makes the alpha visible in the text.
    switch (type) {
    case TYPE_FLOAT: return numbers({v.f});
    case TYPE_INT:
    case TYPE_BOOL: return std::to_string(v.i);
    case TYPE_POINT2: return numbers({v.p2.x, v.p2.y});
    case TYPE_POINT3: return numbers({v.p3.x, v.p3.y, v.p3.z});
    case TYPE_POINT4:
    case TYPE_FRGBA: return numbers({v.p4.x, v.p4.y, v.p4.z, v.p4.w});
    case TYPE_STRING: return "\"" + CStr::FromWStr(v.s).str() + "\"";
    default: return "?";
    }
}

// One line per parameter: internal name, type, flags, default, range,
// control type, name text.
std::string describe(const ParamDef& def)
{
    // Default, range and control are written only when the definition has them, so a missing part
    // in an expected line also checks that the parameter has none. The mask input, for example,
    // shows neither "def=" nor "range=".
    std::string line = narrow(def.int_name) + " type=" + std::to_string(def.type) + " flags=" + std::to_string(def.flags);
    if (def.has_default) {
        line += " def=" + valueText(def.type, def.def);
    }
    if (def.has_range) {
        line += " range=" + valueText(def.type, def.range_low) + ".." + valueText(def.type, def.range_high);
    }
    // A negative control type means that the parameter has no control. Otherwise the control ids
    // follow the type, each after a colon: "ui=8:0" is type 8 with the one id 0.
    if (def.ctrl_type >= 0) {
        line += " ui=" + std::to_string(def.ctrl_type);
        for (int id : def.ctrl_IDs) {
            line += ":" + std::to_string(id);
        }
    }
    // The field is declared as an integer but holds a pointer to the label text here, hence the
    // cast.
    line += " name=" + narrow(reinterpret_cast<const MCHAR*>(def.local_name));
    return line;
}

// A graph with one input of each kind the package descriptions give.
void addEveryKind(GraphFixture& graph)
{
    // The order matters: the input at position k becomes the parameter with id k. The expected
    // lines and the ids 11 ("mode") and 15 ("$outputsize") in the test below count on it, so a new
    // kind belongs at the end or those numbers must follow.
    graph.number<float>("rough", NodeTest::kSlider, 0.5f, 0.f, 1.f);
    graph.number<int>("count", NodeTest::kNone, 3, 0, 10);
    graph.number<Vector2<float>>("offset", NodeTest::kNone, {0.25f, 0.5f}, {-1, -1}, {1, 1});
    graph.number<Vector3<float>>("position", NodeTest::kNone, {1, 2, 3}, {0, 0, 0}, {4, 5, 6});
    graph.number<Vector4<float>>("weights", NodeTest::kNone, {1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8});
    graph.number<Vector2<int>>("tiles2", NodeTest::kNone, {2, 3}, {1, 1}, {8, 9});
    graph.number<Vector3<int>>("tiles3", NodeTest::kNone, {1, 2, 3}, {0, 0, 0}, {7, 8, 9});
    graph.number<Vector4<int>>("tiles4", NodeTest::kNone, {1, 2, 3, 4}, {0, 0, 0, 0}, {9, 9, 9, 9});
    graph.number<Vector3<float>>("tint", NodeTest::kColor, {0.5f, 0.25f, 0.125f}, {0, 0, 0}, {1, 1, 1});
    graph.number<Vector4<float>>("tint4", NodeTest::kColor, {0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 0}, {1, 1, 1, 1});
    graph.number<int>("flip", NodeTest::kToggle, 1, 0, 1);
    // The item values 0 and 2 leave a gap, so a list that stored positions instead of values would
    // hold 1 for "High" and fail the comparison.
    auto& mode = graph.number<int>("mode", NodeTest::kCombo, 2, 0, 2);
    mode.comboItems.push_back({0, "Low"});
    mode.comboItems.push_back({2, "High"});
    graph.image("mask");
    graph.text("caption", "Hello");
    graph.font("typeface");
    // The last two inputs cover the naming rule: one leading "$" is dropped from the internal
    // name, and no more. "$outputsize" becomes "outputsize" and "$$x" becomes "$x", while the
    // labels keep the full identifier.
    graph.number<Vector2<int>>("$outputsize", NodeTest::kNone, {9, 10}, {4, 4}, {12, 12});
    graph.number<float>("$$x", NodeTest::kNone, 0.f, 0.f, 1.f);
}

// Shared base of the tests. The class descriptor is one object for the whole process, so whatever
// a test registers there has to be removed by that test, or later ones would find the id taken.
class DynamicParamBlocks : public ::testing::Test {
protected:
    // Checks after each test that every suspension of undo recording was matched by a resume. A
    // leftover count would keep undo switched off for the code that runs next.
    void TearDown() override { EXPECT_EQ(theHold.SuspendCount(), 0); }
    ClassDesc2* classDesc() { return Attributes::GetGraphNodeClassDesc(); }
};

// Compares the whole descriptor as text, one line per parameter, so that a failure shows which
// field of which input differs. Afterwards it checks that the mapping leads from each input and
// uid to the same id.
TEST_F(DynamicParamBlocks, EveryInputBecomesOneParameterOfItsHostForm)
{
    GraphFixture graph;
    addEveryKind(graph);
    auto instance = graph.instance();
    ASSERT_TRUE(instance);
    DynamicParamMapping mapping;
    ParamBlockDesc2* desc = MakeDynamicParamBlockDesc(instance.get(), kDynamicParamRollupKind, mapping);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(std::u16string(desc->int_name), u"DynamicParamRollup");
    EXPECT_EQ(desc->flags, 0x4020);
    EXPECT_EQ(desc->cd, classDesc());
    EXPECT_GE(desc->ID, kFirstDynamicBlockID);
    // Built, not registered: the callers register it.
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(desc->ID), nullptr);

    std::vector<std::string> lines;
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef* def = desc->GetParamDefByIndex(i);
        EXPECT_EQ(def->ID, i);
        EXPECT_EQ(def->accessor, Attributes::GetDynamicInputPBAccessor());
        lines.push_back(describe(*def));
    }
    // Whole-number vectors share the types of the decimal ones: "tiles2" and "offset" are both
    // type 30. A colour of three components gets a fourth of 1, in the default and at both ends of
    // the range, so "tint" reads 0.5,0.25,0.125,1 with range 0,0,0,1..1,1,1,1. "tint4" keeps its
    // own alpha of 0.4.
    const std::vector<std::string> expected = {
        "rough type=0 flags=9 def=0.5 range=0..1 name=Label of rough",
        "count type=1 flags=9 def=3 range=0..10 name=Label of count",
        "offset type=30 flags=9 def=0.25,0.5 range=-1,-1..1,1 name=Label of offset",
        "position type=3 flags=9 def=1,2,3 range=0,0,0..4,5,6 name=Label of position",
        "weights type=22 flags=9 def=1,2,3,4 range=0,0,0,0..5,6,7,8 name=Label of weights",
        "tiles2 type=30 flags=9 def=2,3 range=1,1..8,9 name=Label of tiles2",
        "tiles3 type=3 flags=9 def=1,2,3 range=0,0,0..7,8,9 name=Label of tiles3",
        "tiles4 type=22 flags=9 def=1,2,3,4 range=0,0,0,0..9,9,9,9 name=Label of tiles4",
        "tint type=23 flags=9 def=0.5,0.25,0.125,1 range=0,0,0,1..1,1,1,1 name=Label of tint",
        "tint4 type=23 flags=9 def=0.1,0.2,0.3,0.4 range=0,0,0,0..1,1,1,1 name=Label of tint4",
        "flip type=4 flags=9 def=1 range=0..1 name=Label of flip",
        "mode type=1 flags=8 def=2 range=0..2 name=Label of mode",
        "mask type=15 flags=72 ui=8:0 name=Label of mask",
        "caption type=8 flags=8 def=\"Hello\" name=Label of caption",
        "typeface type=255 flags=9 name=Label of typeface",
        "outputsize type=30 flags=8 def=9,10 range=4,4..12,12 name=Label of $outputsize",
        "$x type=0 flags=9 def=0 range=0..1 name=Label of $$x",
    };
    EXPECT_EQ(lines, expected);

    // The mapping: input k and its uid to id k, the name pairs, and the
    // combo items of the one combo box.
    const auto& inputs = instance->inputs();
    // With the sizes equal, the lookups in the loop cover the maps completely; "at" throws if an
    // input is absent.
    ASSERT_EQ(mapping.inputToParam.size(), inputs.size());
    ASSERT_EQ(mapping.paramNames.size(), inputs.size());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        auto id = static_cast<ParamID>(k);
        EXPECT_EQ(mapping.inputToParam.at(inputs[k]), id);
        EXPECT_EQ(mapping.uidToParam.at(inputs[k]->desc()->uid), id);
        const ParamNamePair& pair = *mapping.paramNames.at(id);
        // The descriptor's name text is the pair's own label, not a copy.
        EXPECT_EQ(reinterpret_cast<const MCHAR*>(desc->GetParamDef(id).local_name), pair.label->data());
        // The internal name is compared by content only, whereas the label above is compared by
        // address. The mapping therefore has to outlive the use of the descriptor's label text.
        EXPECT_EQ(std::u16string(desc->GetParamDef(id).int_name), pair.identifier->str());
    }
    EXPECT_EQ(mapping.paramNames.at(15)->identifier->str(), u"outputsize");
    ASSERT_EQ(mapping.comboItems.size(), 1u);
    EXPECT_EQ(mapping.comboItems.at(11), (ComboItemList {{0, "Low"}, {2, "High"}}));
}

TEST_F(DynamicParamBlocks, AGraphWithoutInputsGivesADescriptorWithoutParameters)
{
    GraphFixture graph;
    auto instance = graph.instance();
    DynamicParamMapping mapping;
    // The entry names a uid that the empty graph does not have, so it can only vanish if the build
    // clears the mapping before filling it.
    mapping.uidToParam[7] = 3; // left over from an earlier build
    ParamBlockDesc2* desc = BuildDynamicParamRollup(*instance, mapping);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->Count(), 0);
    EXPECT_TRUE(mapping.uidToParam.empty());
    // Any kind but 1 builds nothing.
    EXPECT_EQ(MakeDynamicParamBlockDesc(instance.get(), 2, mapping), nullptr);
}

// Both graphs have a single input, so "mode" and "kind" each get id 0. Were the second build to
// insert without replacing, id 0 would keep the item "Old" and the name "mode".
TEST_F(DynamicParamBlocks, ARebuildReplacesTheComboItemsOfTheSameParameterId)
{
    GraphFixture first;
    first.number<int>("mode", NodeTest::kCombo, 0, 0, 1).comboItems.push_back({0, "Old"});
    GraphFixture second("Stone");
    second.number<int>("kind", NodeTest::kCombo, 0, 0, 1).comboItems.push_back({5, "New"});
    auto a = first.instance();
    auto b = second.instance();
    DynamicParamMapping mapping;
    ASSERT_NE(BuildDynamicParamRollup(*a, mapping), nullptr);
    ASSERT_NE(BuildDynamicParamRollup(*b, mapping), nullptr);
    EXPECT_EQ(mapping.comboItems.at(0), (ComboItemList {{5, "New"}}));
    EXPECT_EQ(mapping.paramNames.at(0)->identifier->str(), u"kind");
}

TEST_F(DynamicParamBlocks, IdsCountUpSkipTakenOnesAndWrapAfter32766)
{
    // The counter is global and keeps its value between tests, so each test that looks at exact
    // ids sets it first.
    theDynamicBlockIDCounter = 3000;
    EXPECT_EQ(AllocateParamBlockDescID(), 3000);
    EXPECT_EQ(AllocateParamBlockDescID(), 3001);
    // Has no parameters and no class descriptor of its own; it only occupies id 3002 once it is
    // added by hand below.
    ParamBlockDesc2 taken(3002, u"taken", 0, nullptr, 0, p_end);
    classDesc()->AddParamBlockDesc(&taken);
    EXPECT_EQ(AllocateParamBlockDescID(), 3003);
    // The last id is still handed out, and the counter then stands at 3000 again.
    theDynamicBlockIDCounter = 32766;
    EXPECT_EQ(AllocateParamBlockDescID(), 32766);
    EXPECT_EQ(theDynamicBlockIDCounter, 3000);
    // 3000 was already handed out at the start of the test, but nothing was registered under it.
    // Only a registered descriptor makes an id taken; allocating alone reserves nothing.
    EXPECT_EQ(AllocateParamBlockDescID(), 3000);
    // Here the counter itself stands on the taken id, while above it arrived there by counting.
    // Both must skip to 3003.
    theDynamicBlockIDCounter = 3002;
    EXPECT_EQ(AllocateParamBlockDescID(), 3003);
    // The descriptor lives on the stack, so it has to leave the class descriptor before the test
    // returns.
    classDesc()->RemoveParamBlockDesc(&taken);
}

// Occupies the whole id range to show that the search ends after one round and that the failure
// passes up: no id, hence no descriptor, hence no block.
TEST_F(DynamicParamBlocks, WithEveryIdTakenNoIdNoDescriptorAndNoHang)
{
    std::vector<std::unique_ptr<ParamBlockDesc2>> all;
    for (int id = kFirstDynamicBlockID; id <= kLastDynamicBlockID; ++id) {
        all.push_back(std::make_unique<ParamBlockDesc2>(static_cast<BlockID>(id), u"taken", 0, nullptr, 0, p_end));
        classDesc()->AddParamBlockDesc(all.back().get());
    }
    // Starting in the middle makes the search pass the end of the range and come round to its
    // start before it may give up.
    theDynamicBlockIDCounter = 4321;
    EXPECT_EQ(AllocateParamBlockDescID(), kNoDynamicBlockID);
    GraphFixture graph;
    graph.number<float>("rough", NodeTest::kNone, 0.f, 0.f, 1.f);
    auto instance = graph.instance();
    DynamicParamMapping mapping;
    EXPECT_EQ(BuildDynamicParamRollup(*instance, mapping), nullptr);
    // A failed build leaves no names behind for parameters that do not exist.
    EXPECT_TRUE(mapping.paramNames.empty());
    GraphFixture old;
    auto oldGraph = old.instance();
    ParamBlockDesc2 oldDesc(7, u"old", 0, nullptr, 0, p_end);
    IParamBlock2* oldBlock = CreateParameterBlock2(&oldDesc, nullptr);
    // Starts out non-null, so that the null found after the call shows the function wrote it.
    ParamBlockDesc2* made = &oldDesc;
    EXPECT_EQ(CreateDynamicParamBlock(oldBlock, instance.get(), 0, kDynamicParamRollupKind, mapping, nullptr, &made), nullptr);
    EXPECT_EQ(made, nullptr);
    oldBlock->DeleteThis();

    // One id free again: it is found.
    classDesc()->RemoveParamBlockDesc(all[10].get());
    EXPECT_EQ(AllocateParamBlockDescID(), kFirstDynamicBlockID + 10);
    // The class descriptor holds plain pointers to these objects, so all must be removed before
    // the vector frees them. The entry at index 10 is already out and is simply passed again.
    for (auto desc = all.rbegin(); desc != all.rend(); ++desc) {
        classDesc()->RemoveParamBlockDesc(desc->get());
    }
}

// Conversion of a block from an older scene: its parameters carry no names
// until the graph gives them; values move by name into a fresh block.
class BlockConversion : public DynamicParamBlocks {
protected:
    // Sets up a graph of six inputs and an old block of seven parameters without names. Old and
    // new line up by position, which is how the old ones later get their names.
    void SetUp() override
    {
        graph_.number<float>("rough", NodeTest::kNone, 0.5f, 0.f, 1.f);
        graph_.number<int>("count", NodeTest::kNone, 3, 0, 10);
        graph_.number<Vector3<float>>("position", NodeTest::kNone, {1, 2, 3}, {0, 0, 0}, {9, 9, 9});
        graph_.text("caption", "Hello");
        graph_.image("mask");
        graph_.number<Vector2<int>>("$outputsize", NodeTest::kNone, {9, 9}, {4, 4}, {12, 12});
        instance_ = graph_.instance();

        // The old layout: the same positions, but "position" was a float,
        // and one parameter more than the graph has inputs.
        for (ParamType2 type : {TYPE_FLOAT, TYPE_INT, TYPE_FLOAT, TYPE_STRING, TYPE_TEXMAP, TYPE_POINT2, TYPE_FLOAT}) {
            // The count before adding serves as the id, so ids run from 0 to 6 and equal the
            // positions.
            auto id = static_cast<ParamID>(oldDesc_.Count());
            ASSERT_TRUE(oldDesc_.AddParam(id, static_cast<const MCHAR*>(nullptr), type, 0, 0, p_end));
        }
        oldBlock_ = CreateParameterBlock2(&oldDesc_, nullptr);
    }
    void TearDown() override
    {
        // The old block refers to oldDesc_, so it goes first, while that member still exists. The
        // base check comes last and so also covers undo suspensions made during the deletion.
        oldBlock_->DeleteMe();
        DynamicParamBlocks::TearDown();
    }

    GraphFixture graph_;
    std::shared_ptr<Korvane::GraphInstance> instance_;
    // Id 9 lies below the dynamic range and the class descriptor is null, so this layout never
    // competes for an id with the blocks under test.
    ParamBlockDesc2 oldDesc_ {9, u"DynamicParamRollup", 0, nullptr, 0x4020, p_end};
    IParamBlock2* oldBlock_ = nullptr;
};

// Every old value differs from the new default of its input, so each check below can tell a copied
// value from a default: 7 against 3 for "count", 11,11 against 9,9 for the output size.
TEST_F(BlockConversion, ValuesAndAnimationMoveByNameIntoAFreshBlock)
{
    Control* animation = NewDefaultFloatController();
    // The controller has to be in place before the values are set, so that those for times 0 and
    // 160 go to it and do not overwrite one constant.
    oldBlock_->SetControllerByID(0, 0, animation);
    oldBlock_->SetValue(0, 0, 0.25f);
    oldBlock_->SetValue(0, 160, 0.75f);
    oldBlock_->SetValue(1, 0, 7);
    // The old "position" is a float and the new one a point, so this 0.9 has nowhere to go and the
    // new block keeps 1,2,3.
    oldBlock_->SetValue(2, 0, 0.9f);
    oldBlock_->SetValue(3, 0, u"Old text");
    // Any reference target stands for the wired map; the old block owns it.
    oldBlock_->SetValue(4, 0, static_cast<ReferenceTarget*>(GetNewDefaultTextureOutput()));
    oldBlock_->SetValue(5, 0, Point2(11, 11));
    oldBlock_->SetValue(6, 0, 42.f);

    // Names go into the old block's descriptor by position, with the same "$" rule as in a new
    // one: parameter 5 becomes "outputsize". The conversion finds matching values by these names,
    // so this step comes before it.
    SetParamInternalNames(oldBlock_, instance_.get());
    const std::vector<std::string> names = {"rough", "count", "position", "caption", "mask", "outputsize", "(none)"};
    for (int i = 0; i < oldBlock_->NumParams(); ++i) {
        EXPECT_EQ(narrow(oldDesc_.GetParamDefByIndex(i)->int_name), names[static_cast<std::size_t>(i)]) << i;
    }
    // The parameter beyond the graph's inputs has no name and is not indexed.
    const std::map<std::u16string, int> index = BuildParamNameIndex(oldBlock_);
    // Six of the seven parameters have names. Indexing the seventh under an empty text would let
    // it match by accident.
    EXPECT_EQ(index.size(), 6u);
    EXPECT_EQ(index.count(u""), 0u);

    DynamicParamMapping mapping;
    ParamBlockDesc2* desc = nullptr;
    IParamBlock2* block =
        CreateDynamicParamBlock(oldBlock_, instance_.get(), 0, kDynamicParamRollupKind, mapping, nullptr, &desc);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(block->GetDesc(), desc);
    // Unlike MakeDynamicParamBlockDesc, this call also registers the descriptor, which is why the
    // test has to remove it at the end.
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(desc->ID), desc);
    EXPECT_EQ(mapping.paramNames.size(), 6u);

    // The animated float arrives with a controller of its own giving the
    // same values between its keys.
    Control* copied = block->GetControllerByID(0);
    ASSERT_NE(copied, nullptr);
    // A shared controller would let an edit of one block change the other, so the new block must
    // have its own.
    EXPECT_NE(copied, animation);
    // The times cover both ends, two points between them and one past the last, so a copy of the
    // end values alone would not be enough.
    for (TimeValue t : {0, 40, 80, 160, 400}) {
        EXPECT_EQ(block->GetFloat(0, t), oldBlock_->GetFloat(0, t)) << t;
    }
    EXPECT_EQ(block->GetInt(1), 7);
    // A changed type keeps the new default; text, maps and animated points
    // are not copied.
    EXPECT_EQ(block->GetPoint3(2), Point3(1, 2, 3));
    EXPECT_EQ(std::u16string(block->GetStr(3)), u"Hello");
    EXPECT_EQ(block->GetReferenceTarget(4), nullptr);
    Interval valid = FOREVER;
    Point2 size(0, 0);
    block->GetValue(5, 0, size, valid);
    // A point without a controller is copied: 11,11 comes from the old block, where the default
    // would be 9,9. The next test has the animated case.
    EXPECT_EQ(size, Point2(11, 11));
    // The old block is left as it was, its extra parameter included.
    EXPECT_EQ(oldBlock_->GetFloat(6), 42.f);
    EXPECT_EQ(std::u16string(oldBlock_->GetStr(3)), u"Old text");

    classDesc()->RemoveParamBlockDesc(desc);
    block->DeleteMe();
}

// Name and type match here, so it is the controller alone that keeps the value from being copied.
// Not even the value at time 0 is taken over: the result is the default 9,9, not 3,3.
TEST_F(BlockConversion, AnimatedPointsOfOtherControllerKindsAreLeftOut)
{
    oldBlock_->SetControllerByID(5, 0, NewDefaultPoint2Controller());
    oldBlock_->SetValue(5, 0, Point2(3, 3));
    oldBlock_->SetValue(5, 100, Point2(5, 5));
    SetParamInternalNames(oldBlock_, instance_.get());
    DynamicParamMapping mapping;
    ParamBlockDesc2* desc = nullptr;
    IParamBlock2* block =
        CreateDynamicParamBlock(oldBlock_, instance_.get(), 0, kDynamicParamRollupKind, mapping, nullptr, &desc);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetControllerByID(5), nullptr);
    Interval valid = FOREVER;
    Point2 size(0, 0);
    block->GetValue(5, 0, size, valid);
    EXPECT_EQ(size, Point2(9, 9));
    classDesc()->RemoveParamBlockDesc(desc);
    block->DeleteMe();
}

TEST_F(BlockConversion, NothingIsMadeWithoutAnOldBlockOrAGraphOrForAnotherVersion)
{
    DynamicParamMapping mapping;
    // Points at a known descriptor as a marker. After the two refused calls it must be unchanged,
    // whereas running out of ids sets it to null.
    ParamBlockDesc2* desc = &oldDesc_;
    EXPECT_EQ(CreateDynamicParamBlock(nullptr, instance_.get(), 0, 1, mapping, nullptr, &desc), nullptr);
    EXPECT_EQ(CreateDynamicParamBlock(oldBlock_, nullptr, 0, 1, mapping, nullptr, &desc), nullptr);
    EXPECT_EQ(desc, &oldDesc_);
    // Version 2: the descriptor is built and registered, but no block.
    EXPECT_EQ(CreateDynamicParamBlock(oldBlock_, instance_.get(), 2, 1, mapping, nullptr, &desc), nullptr);
    ASSERT_NE(desc, &oldDesc_);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(classDesc()->GetParamBlockDescByID(desc->ID), desc);
    // A null block does not mean that nothing was registered: a caller that gets a descriptor back
    // still has to unregister it.
    classDesc()->RemoveParamBlockDesc(desc);
}

} // namespace
