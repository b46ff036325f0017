/*
 * Follows parameter blocks from descriptor to stored value. A descriptor is built from tagged
 * argument lists, a block made from it is held by an Owner, and values pass through an accessor on
 * the way in and out. The accessor logs what is stored at each call and Owner counts change
 * messages, so the order of events can be compared. The second test puts controllers on parameters
 * and reads values between their keys.
 */
#include <iparamb2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the calls it gets and the stored value it can see at each.
class RecordingAccessor : public PBAccessor {
public:
    // Points to the owner's slot for the block. It must be set before parameter 0 is written,
    // because Set and PostSet read the stored value through it.
    IParamBlock2** block = nullptr;
    std::vector<std::string> calls;
    // On entry v holds the stored value, and whatever is left in it goes to the caller. Id 3 is
    // replaced and id 0 only logged.
    void Get(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue, Interval&) override
    {
        if (id == 3) v.ReplaceString(u"from accessor");
        if (id == 0) calls.push_back("Get " + std::to_string(v.f));
    }
    void Set(PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) override
    {
        if (id != 0) return;
        // Runs before the value is stored, so this logs the old one.
        calls.push_back("Set stored=" + std::to_string(stored(id)));
        v.f *= 2; // Set may change what is stored
    }
    void PostSet(const PB2Value& v, ReferenceMaker*, ParamID id, int, TimeValue) override
    {
        if (id != 0) return;
        // Runs after storing, so the stored value and v agree, including the doubling done in Set.
        calls.push_back("PostSet stored=" + std::to_string(stored(id)) + " value=" + std::to_string(v.f));
    }
    // The value in the block without running the accessor.
    float stored(ParamID id)
    {
        // Reading normally would call Get and add a line to the log being tested. The accessor
        // sits in the descriptor, so it is taken off there and put back after the read.
        PBAccessor* saved = (*block)->GetDesc()->GetParamDef(id).accessor;
        (*block)->GetDesc()->SetAccessor(id, nullptr);
        float value = (*block)->GetFloat(id, 0);
        (*block)->GetDesc()->SetAccessor(id, saved);
        return value;
    }
};

// Holds the block as its only reference, in slot 0; other indexes give null or are ignored.
class Owner : public ReferenceTarget {
public:
    IParamBlock2* block = nullptr;
    int changes = 0;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? block : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) block = static_cast<IParamBlock2*>(target);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, bool) override
    {
        // The comparison adds 1 for a change message and 0 for any other.
        changes += message == REFMSG_CHANGE;
        return REF_SUCCEED;
    }
};

class OwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new Owner; }
    const MCHAR* ClassName() override { return u"Owner"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(7, 7); }
    const MCHAR* Category() override { return u""; }
};

TEST(MaxParamBlocks, DescriptorFromTagListsKeepsDefaultsRangesAndAccessors)
{
    // Declared before the descriptors, which register themselves with it, so that it is destroyed
    // after them.
    OwnerDesc cd;
    RecordingAccessor accessor;
    Point3 p3Default(1, 2, 3), p3Low(0, 0, 0), p3High(4, 5, 6);
    AColor colour(0.1f, 0.2f, 0.3f, 1.0f);
    // The two flags call for extra arguments up front: the reference number 0 for automatic
    // construction, then the dialog values starting with 102 and 8. Each parameter's tags end with
    // p_end, and one more p_end closes the whole list. The list is untyped, so each value must
    // have the type its tag expects: Point2 goes by value, but Point3 and AColor by address.
    ParamBlockDesc2 desc(1, u"params", 0, &cd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 102, 8, 0, 0, nullptr,
        0, u"scale", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 0.5, p_range, -1.0, 2.0, p_accessor, &accessor, p_end,
        1, u"count", TYPE_INT, 0, 0, p_default, 4, p_range, 1, 9, p_end,
        2, u"size", TYPE_POINT2, 0, 0, p_default, Point2(9, 10), p_end,
        3, u"file", TYPE_FILENAME, 0, 10, p_ui, TYPE_FILEOPENBUTTON, 1003, p_file_types, 6, p_caption, 9,
            p_accessor, &accessor, p_assetTypeID, 1, p_end,
        4, u"offset", TYPE_POINT3, 0, 0, p_default, &p3Default, p_range, &p3Low, &p3High, p_end,
        5, u"tint", TYPE_FRGBA, P_ANIMATABLE, 0, p_default, &colour, p_end,
        p_end);
    ASSERT_TRUE(desc.IsValid());
    EXPECT_EQ(cd.GetParamBlockDescByID(1), &desc);
    EXPECT_EQ(desc.ref_no, 0);
    EXPECT_EQ(desc.dlg_template, 102);
    EXPECT_EQ(desc.title, 8);
    ASSERT_EQ(desc.Count(), 6);
    const ParamDef& scale = desc.GetParamDef(0);
    EXPECT_EQ(scale.def.f, 0.5f);
    EXPECT_EQ(scale.range_low.f, -1.0f);
    EXPECT_EQ(scale.range_high.f, 2.0f);
    EXPECT_EQ(scale.accessor, &accessor);
    EXPECT_EQ(desc.GetParamDef(1).def.i, 4);
    EXPECT_EQ(desc.GetParamDef(1).range_high.i, 9);
    EXPECT_EQ(desc.GetParamDef(2).def.p2, Point2(9, 10));
    const ParamDef& file = desc.GetParamDef(3);
    EXPECT_EQ(file.ctrl_type, TYPE_FILEOPENBUTTON);
    EXPECT_EQ(file.ctrl_IDs, std::vector<int> {1003});
    EXPECT_EQ(file.file_types, 6);
    EXPECT_EQ(file.caption, 9);
    EXPECT_EQ(file.asset_type_id, 1);
    EXPECT_EQ(desc.GetParamDef(4).range_high.p3, p3High);
    // The colour was given as an AColor but is kept as a Point4.
    EXPECT_EQ(desc.GetParamDef(5).def.p4, Point4(0.1f, 0.2f, 0.3f, 1.0f));

    // Built parameter by parameter, as run-time blocks are.
    ParamBlockDesc2 dynamic(3000, u"DynamicParamRollup", 0, &cd, 0x4020, p_end);
    EXPECT_TRUE(dynamic.AddParam(0, nullptr, TYPE_INT, 8, 0, p_accessor, &accessor, p_end));
    // Options may come with AddParam or later, one tag at a time; default and range end up in the
    // same fields either way.
    EXPECT_TRUE(dynamic.ParamOption(0, p_default, 7));
    EXPECT_TRUE(dynamic.ParamOption(0, p_range, 0, 10));
    Point4 low(0, 0, 0, 0), high(1, 1, 1, 1);
    EXPECT_TRUE(dynamic.AddParam(1, nullptr, TYPE_POINT4, 9, 0, p_end));
    EXPECT_TRUE(dynamic.ParamOption(1, p_range, &low, &high));
    EXPECT_FALSE(dynamic.AddParam(1, nullptr, TYPE_INT, 0, 0, p_end)); // id taken
    // A tag the descriptor doesn't know is refused with false.
    EXPECT_FALSE(dynamic.ParamOption(0, static_cast<int>(0xC0000099u), 1));
    EXPECT_EQ(dynamic.GetParamDef(0).def.i, 7);
    EXPECT_EQ(dynamic.GetParamDef(1).range_high.p4, high);
    dynamic.SetInitFile(0, u"C:\\x.qntar");
    EXPECT_EQ(std::u16string(dynamic.GetParamDef(0).init_file), u"C:\\x.qntar");
    // Taken off the class before the automatic blocks are made, leaving the first descriptor as
    // the only one registered.
    cd.RemoveParamBlockDesc(&dynamic);
    EXPECT_EQ(cd.NumParamBlockDescs(), 1);

    // Automatic blocks, values by type and the accessor order.
    auto* owner = new Owner;
    // Makes the block and stores it in the owner's slot 0, the reference number given in the
    // descriptor.
    cd.MakeAutoParamBlocks(owner);
    ASSERT_NE(owner->block, nullptr);
    IParamBlock2* block = owner->block;
    accessor.block = &owner->block;
    EXPECT_EQ(block->GetOwner(), owner);
    EXPECT_EQ(block->GetInt(1), 4);
    EXPECT_EQ(block->GetPoint3(4), p3Default);
    EXPECT_EQ(block->GetPoint4(5), Point4(0.1f, 0.2f, 0.3f, 1.0f));

    accessor.calls.clear();
    EXPECT_TRUE(block->SetValue(0, 0, 0.75f));
    // Set still sees the default 0.5 and doubles the incoming 0.75; PostSet then finds 1.5 stored.
    EXPECT_EQ(accessor.calls, (std::vector<std::string> {"Set stored=0.500000", "PostSet stored=1.500000 value=1.500000"}));
    EXPECT_EQ(block->LastNotifyParamID(), 0);
    EXPECT_EQ(owner->changes, 1);
    accessor.calls.clear();
    EXPECT_EQ(block->GetFloat(0), 1.5f);
    EXPECT_EQ(accessor.calls, std::vector<std::string> {"Get 1.500000"});
    // Get sees the stored text and may replace what the caller receives.
    EXPECT_TRUE(block->SetValue(3, 0, u"C:\\a.qntar"));
    EXPECT_EQ(std::u16string(block->GetStr(3)), u"from accessor");
    EXPECT_TRUE(block->SetValue(2, 0, Point2(1, 2)));
    Point2 size {};
    Interval valid = FOREVER;
    EXPECT_TRUE(block->GetValue(2, 0, size, valid));
    EXPECT_EQ(size, Point2(1, 2));
    // Wrong types and unknown ids are refused.
    EXPECT_FALSE(block->SetValue(1, 0, Point3(1, 2, 3)));
    EXPECT_FALSE(block->SetValue(99, 0, 1));
    // A filename can't be read into a Point2, so the types are checked when reading as well as
    // when writing.
    EXPECT_FALSE(block->GetValue(3, 0, size, valid));
    owner->DeleteMe();
}

TEST(MaxParamBlocks, KeyedControllersInterpolateAndCopy)
{
    OwnerDesc cd;
    ParamBlockDesc2 desc(2, u"anim", 0, &cd, 0,
        0, u"amount", TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 2.0, p_end,
        1, u"colour", TYPE_FRGBA, P_ANIMATABLE, 0, p_end,
        p_end);
    auto* owner = new Owner;
    // This descriptor has no automatic construction flag, so the block is created by hand and put
    // in slot 0.
    owner->ReplaceReference(0, CreateParameterBlock2(&desc, owner));
    IParamBlock2* block = owner->block;
    // The kind of controller follows from the parameter's type, before any controller is attached.
    EXPECT_EQ(block->GetAnimParamControlType(0), CTRL_FLOAT_CLASS_ID);
    EXPECT_EQ(block->GetAnimParamControlType(1), CTRL_FRGBA_CLASS_ID);

    Control* control = NewDefaultFloatController();
    EXPECT_EQ(control->SuperClassID(), CTRL_FLOAT_CLASS_ID);
    block->SetControllerByID(0, 0, control); // keeps the frame-0 value
    EXPECT_EQ(block->GetControllerByID(0), control);
    EXPECT_EQ(block->GetFloat(0, 0), 2.0f);
    // With a controller attached, setting a value at time 100 adds a key beside the 2.0 at time 0.
    block->SetValue(0, 100, 4.0f);
    // Between keys the value is linear: at 50 it is 2 + (4 - 2) * 0.5 = 3, at 25 it is 2.5.
    // Outside them the nearest key's value holds, so -10 gives 2 and 500 gives 4.
    EXPECT_EQ(block->GetFloat(0, 50), 3.0f);
    EXPECT_EQ(block->GetFloat(0, 25), 2.5f);
    EXPECT_EQ(block->GetFloat(0, -10), 2.0f);
    EXPECT_EQ(block->GetFloat(0, 500), 4.0f);
    // A controller change names its parameter.
    float ten = 10.0f;
    // Makes parameter 1 the last one notified, so that the 0 expected below can only come from the
    // change to the controller.
    block->SetValue(1, 0, AColor(0, 0, 0, 1));
    control->SetValue(200, &ten);
    EXPECT_EQ(block->LastNotifyParamID(), 0);

    Control* colour = NewDefaultFRGBAController();
    AColor black(0, 0, 0, 0), white(1, 1, 1, 1);
    colour->SetValue(0, &black);
    colour->SetValue(10, &white);
    // The controller already has its keys, and passing false keeps the block's own value out of
    // them. Time 5 lies halfway between black at 0 and white at 10.
    block->SetControllerByID(1, 0, colour, false);
    EXPECT_EQ(block->GetPoint4(1, 5), Point4(0.5f, 0.5f, 0.5f, 0.5f));
    Control* copy = NewDefaultFRGBAController();
    copy->Copy(colour);
    EXPECT_EQ(copy->NumKeys(), 2);
    // Copying from a controller of another kind does nothing, so no keys arrive.
    Control* wrongKind = NewDefaultFloatController();
    wrongKind->Copy(colour);
    EXPECT_EQ(wrongKind->NumKeys(), 0);
    // Neither of these two was given to a block, so the test has to delete them itself.
    copy->DeleteThis();
    wrongKind->DeleteThis();
    owner->DeleteMe();
}

} // namespace
