/*
 * Publishes a plug-in's output channels through function publishing. The two descriptors list the
 * callable functions with their parameters, and the _dispatch_fn methods turn a function id into a
 * call of the matching virtual getter. The index taken from the caller is checked before it
 * reaches a getter.
 */
#include <IMultipleOutputChannels.h>

FPInterfaceDesc* GetIMultipleOutputChannelsDesc()
{
    // Built on the first call and shared afterwards. The arguments are an untyped list in which
    // each function's parameter count must match the entries that follow it, and p_end closes the
    // list.
    static FPInterfaceDesc desc(IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID, u"iMultipleOutputChannels", 0, nullptr, FP_MIXIN,
        IMultipleOutputChannels::numIMultipleOutputChannels, u"numIMultipleOutputChannels", 0, TYPE_INT, 0, 0,
        IMultipleOutputChannels::getIMultipleOutputChannelName, u"getIMultipleOutputChannelName", 0, TYPE_TSTR_BV, 0, 1,
            u"index", 0, TYPE_INT, FPP_IN_PARAM,
        IMultipleOutputChannels::getIMultipleOutputChannelLocalizedName, u"getIMultipleOutputChannelLocalizedName", 0,
            TYPE_TSTR_BV, 0, 1, u"index", 0, TYPE_INT, FPP_IN_PARAM,
        IMultipleOutputChannels::getIMultipleOutputChannelType, u"getIMultipleOutputChannelType", 0, TYPE_INT, 0, 1,
            u"index", 0, TYPE_INT, FPP_IN_PARAM,
        p_end);
    return &desc;
}

FPInterfaceDesc* GetIMultipleOutputChannelsWithValuesDesc()
{
    static FPInterfaceDesc desc(IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID, u"iMultipleOutputChannelsWithValues", 0,
        nullptr, FP_MIXIN,
        IMultipleOutputChannelsWithChannelValues::getIMultipleOutputChannelValue, u"getIMultipleOutputChannelValue", 0,
            TYPE_VOID, 0, 1, u"index", 0, TYPE_INT, FPP_IN_PARAM,
        p_end);
    return &desc;
}

// Reports a bad call by throwing, so the dispatchers need no error path for it. With 3 channels, 0
// to 2 pass while -1 and 3 throw.
int IMultipleOutputChannels::checkedIndex(FPParams* params)
{
    if (params == nullptr) {
        throw MaxSDK::Util::OutOfRangeException();
    }
    int index = params->params[0].i;
    if (index < 0 || index >= NumOutputChannels()) {
        throw MAXException(u"Invalid IMultiOutput channel index", 0);
    }
    return index;
}

// The time is unused here, since names and types are queried without it.
FPStatus IMultipleOutputChannels::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* params)
{
    switch (fid) {
    case numIMultipleOutputChannels:
        result.Load(TYPE_INT, NumOutputChannels());
        return FPS_OK;
    case getIMultipleOutputChannelName:
        result.Load(TYPE_TSTR_BV, GetOutputChannelName(checkedIndex(params)).data());
        return FPS_OK;
    case getIMultipleOutputChannelLocalizedName:
        result.Load(TYPE_TSTR_BV, GetOutputChannelLocalizedName(checkedIndex(params)).data());
        return FPS_OK;
    case getIMultipleOutputChannelType:
        result.Load(TYPE_INT, static_cast<int>(GetOutputChannelType(checkedIndex(params))));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

FPStatus IMultipleOutputChannelsWithChannelValues::_dispatch_fn(FunctionID fid, TimeValue t, FPValue& result,
                                                                FPParams* params)
{
    if (fid == getIMultipleOutputChannelValue) {
        // The getter loads the result itself, which lets the value's type differ by channel; its
        // false becomes FPS_FAIL.
        return GetOutputChannelValue(checkedIndex(params), t, result) ? FPS_OK : FPS_FAIL;
    }
    // The other ids belong to the base interface, which also answers for unknown ones.
    return IMultipleOutputChannels::_dispatch_fn(fid, t, result, params);
}
