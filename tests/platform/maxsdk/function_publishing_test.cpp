/*
 * Checks how plug-in functions are described, found and called through the host's function
 * publishing. A descriptor is built from a variadic list, Invoke passes an id and parameters on to
 * the class's own code, and results come back in an FPValue while errors arrive as exceptions. The
 * tests cover a core interface registered for its lifetime, a mixin joined to a class descriptor,
 * value copies, and a multi-output interface that checks channel indices before use.
 */
#include <IMultipleOutputChannels.h>
#include <ifnpub.h>
#include <plugapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Interface_ID kCoreId(0x771529e3, 0x00d66495);

// A core interface published like the plug-in's: ids 0 and 1 take one
// integer each, 4 takes none.
class Core : public FPStaticInterface {
public:
    // Supplies the variadic constructor that the test calls, as the class writes none of its own.
    DECLARE_DESCRIPTOR(Core)
    int lastValue = 0;

protected:
    // Invoke ends up here with the published id. Id 4 never touches p, so it can be called without
    // a parameter list.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override
    {
        switch (fid) {
        case 0:
        case 1:
            // With an empty list the index operator throws before the assignment, so lastValue
            // keeps its old content. A value of 1000 is stored first and rejected afterwards.
            lastValue = p->params[0].i;
            if (lastValue == 1000) {
                throw MAXException(u"Invalid value passed to IQuintaria.SetGlobalX - Value must be a power of two.", 0);
            }
            return FPS_OK;
        case 4:
            result.Load(TYPE_INT, 5);
            return FPS_OK;
        default:
            return FPS_NO_SUCH_FUNCTION;
        }
    }
};

std::string narrow(const MCHAR* text) { return WStr(text).ToCStr().str(); }

TEST(MaxFunctionPublishing, DescriptorFromItsVariadicFormAndDispatch)
{
    {
        // Each function row gives its parameter count just before its parameters, and each
        // parameter takes four arguments. Variadic arguments carry no type checks, so a wrong
        // count would shift everything after it. Id 4 has a count of 0, so p_end follows at once
        // and closes the list.
        Core core(kCoreId, u"IQuintaria", 0, nullptr, FP_CORE,
            0, u"SetGlobalX", 0, TYPE_VOID, 0, 1, u"New default width on import", 0, TYPE_INT, 0,
            1, u"SetGlobalY", 0, TYPE_VOID, 0, 1, u"New default height on import", 0, TYPE_INT, 0,
            4, u"GetUniqueQuintariaID", 0, TYPE_INT, 0, 0,
            p_end);
        ASSERT_TRUE(core.IsValid());
        EXPECT_EQ(GetCOREInterface(kCoreId), &core);
        ASSERT_EQ(core.functions.size(), 3u);
        EXPECT_EQ(core.functions[0].params[0].internal_name.str(), u"New default width on import");
        EXPECT_EQ(core.GetFnDef(4)->result_type, TYPE_INT);
        EXPECT_EQ(core.FindFn(u"SetGlobalY"), 1);
        EXPECT_EQ(core.FindFn(u"Nope"), FP_NO_FUNCTION);

        FPValue result;
        FPParams none;
        // Too few parameters: the exact out-of-range text.
        try {
            core.Invoke(0, result, &none);
            FAIL() << "no exception";
        } catch (const MaxSDK::Util::OutOfRangeException& e) {
            EXPECT_EQ(std::u16string(e.GetMessage()),
                      u"Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
        }
        FPParams one;
        FPValue width;
        width.Load(TYPE_INT, 1024);
        one.params.append(width);
        EXPECT_EQ(core.Invoke(0, result, &one), FPS_OK);
        EXPECT_EQ(core.lastValue, 1024);
        // Replaces the value in place, so the list still holds exactly one parameter.
        one.params[0].Load(TYPE_INT, 1000);
        try {
            core.Invoke(0, result, &one);
            FAIL() << "no exception";
        } catch (const MAXException& e) {
            EXPECT_EQ(e.error_code, 0);
            EXPECT_EQ(narrow(e.message), "Invalid value passed to IQuintaria.SetGlobalX - Value must be a power of two.");
        }
        EXPECT_EQ(core.Invoke(4, result), FPS_OK);
        EXPECT_EQ(result.type, TYPE_INT);
        EXPECT_EQ(result.i, 5);
        // Published ids may have gaps: 2 lies between 1 and 4 but belongs to no function.
        EXPECT_EQ(core.Invoke(2, result), FPS_NO_SUCH_FUNCTION);
    }
    // The block above has ended and destroyed the interface, so its registration must be gone too;
    // otherwise the lookup would return a dangling pointer.
    EXPECT_EQ(GetCOREInterface(kCoreId), nullptr);
}

TEST(MaxFunctionPublishing, MixinDescriptorJoinsItsClassAndValuesOwnTheirCopies)
{
    struct Desc : ClassDesc {
        int IsPublic() override { return 1; }
        void* Create(BOOL) override { return nullptr; }
        const MCHAR* ClassName() override { return u"X"; }
        SClass_ID SuperClassID() override { return 0xC10; }
        Class_ID ClassID() override { return Class_ID(1, 1); }
        const MCHAR* Category() override { return u""; }
    } cd;
    // Passing the class descriptor is enough to join the mixin to it, as the lookup below finds it
    // without an explicit AddInterface.
    FPInterfaceDesc mixin(Interface_ID(0x06206eb1, 0x24444de2), u"IQuintariaTexMap", 0, &cd, FP_MIXIN,
        36, u"BakeOutputsOfSelectedGraph", 0, TYPE_VOID, 0, 2, u"imageOutputFilePath", 0, TYPE_TSTR_BR, FPP_IN_PARAM,
            u"imageTypeExtention", 0, TYPE_TSTR_BR, FPP_IN_PARAM,
        p_end);
    EXPECT_EQ(cd.GetInterface(Interface_ID(0x06206eb1, 0x24444de2)), &mixin);
    // Adding the same interface again must not create a second entry, so the count stays at 1.
    cd.AddInterface(&mixin);
    EXPECT_EQ(cd.NumInterfaces(), 1);
    EXPECT_EQ(mixin.GetFnDef(36)->params[1].flags, FPP_IN_PARAM);

    FPValue text;
    text.Load(TYPE_TSTR_BV, u"C:\\out");
    // The copy holds its own string: freeing the original resets it to TYPE_VOID and leaves the
    // copy's text readable.
    FPValue copy = text;
    text.Free();
    EXPECT_EQ(text.type, TYPE_VOID);
    EXPECT_EQ(copy.tstr->str(), u"C:\\out");
    copy.Load(TYPE_TSTR_TAB_BV, std::vector<MSTR> {MSTR(u"a"), MSTR(u"b")});
    EXPECT_EQ(copy.tstr_tab->size(), 2u);
    copy.Load(TYPE_POINT3_BR, Point3(1, 2, 3));
    // The Point3 given to Load was a temporary that no longer exists here, so the value must point
    // to a copy of its own.
    EXPECT_EQ(*copy.p, Point3(1, 2, 3));
}

class Channels : public IMultipleOutputChannelsWithChannelValues {
public:
    int NumOutputChannels() override { return 2; }
    MSTR GetOutputChannelName(int i) override { return i == 0 ? MSTR(u"Base Color") : MSTR(u"Normal"); }
    MSTR GetOutputChannelLocalizedName(int i) override { return GetOutputChannelName(i); }
    ParamType2 GetOutputChannelType(int) override { return TYPE_TEXMAP; }
    bool GetOutputChannelValue(int i, TimeValue, FPValue& value) override
    {
        // Returns the index itself, which lets the test see which channel number reached this
        // method.
        value.Load(TYPE_INT, i);
        return true;
    }
};

TEST(MaxFunctionPublishing, MultiOutputScriptFormsCheckTheChannelIndex)
{
    Channels channels;
    // The derived interface reports its own id, yet it still answers the function ids of its base,
    // as the next calls show.
    EXPECT_EQ(channels.GetID(), IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID);
    FPValue result;
    EXPECT_EQ(channels.Invoke(IMultipleOutputChannels::numIMultipleOutputChannels, result), FPS_OK);
    EXPECT_EQ(result.i, 2);
    // These are the nearest indices outside the valid range of 0 to 1. The channel class would
    // answer "Normal" for both, so the exception has to come from the check made before its method
    // is called.
    for (int index : {-1, 2}) {
        FPParams p;
        FPValue v;
        v.Load(TYPE_INT, index);
        p.params.append(v);
        try {
            channels.Invoke(IMultipleOutputChannels::getIMultipleOutputChannelName, result, &p);
            FAIL() << "no exception for " << index;
        } catch (const MAXException& e) {
            EXPECT_EQ(narrow(e.message), "Invalid IMultiOutput channel index");
        }
    }
    FPParams p;
    FPValue v;
    v.Load(TYPE_INT, 1);
    p.params.append(v);
    EXPECT_EQ(channels.Invoke(IMultipleOutputChannels::getIMultipleOutputChannelName, result, &p), FPS_OK);
    EXPECT_EQ(result.tstr->str(), u"Normal");
    // The same parameter list serves both calls, and channel 1 gives its name first and then its
    // value, 1.
    EXPECT_EQ(channels.Invoke(IMultipleOutputChannelsWithChannelValues::getIMultipleOutputChannelValue, result, &p), FPS_OK);
    EXPECT_EQ(result.i, 1);
    // The base interface keeps a separate descriptor with its own id, apart from the one that adds
    // channel values.
    EXPECT_EQ(GetIMultipleOutputChannelsDesc()->ID, IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID);
    EXPECT_EQ(GetIMultipleOutputChannelsDesc()->functions.size(), 4u);
}

} // namespace
