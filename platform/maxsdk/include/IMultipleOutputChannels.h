// The host's multi-output mixins: an object with several output channels
// (their count, names, types and values). The host publishes them to scripts
// through its own descriptors; the published forms check the channel index
// and raise MAXException "Invalid IMultiOutput channel index" for one
// outside 0 to count - 1.
#pragma once

#include "ifnpub.h"
#include "ref.h"
#include "tab.h"

// One channel's move: -1 as previous for a new channel, as new for a
// channel that is gone.
struct MultiOutputChannelNumberChanged {
    int previous = -1;
    int current = -1;
};

#define IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID Interface_ID(0x43147cc9, 0x600e29ff)
#define IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID Interface_ID(0x24280bd5, 0x22b1edca)

// Messages a multi-output object sends its dependents: its channels were
// renumbered (the part carries the address of a Tab of
// MultiOutputChannelNumberChanged entries), or its set of channels changed.
constexpr unsigned int MultiOutputChannelNumbersChangedMessage = 0x13664850;
constexpr unsigned int MultiOutputChannelsChangedMessage = 0x13664851;

MAXSDK_API FPInterfaceDesc* GetIMultipleOutputChannelsDesc();
MAXSDK_API FPInterfaceDesc* GetIMultipleOutputChannelsWithValuesDesc();

class MAXSDK_API IMultipleOutputChannels : public FPMixinInterface {
public:
    enum { numIMultipleOutputChannels, getIMultipleOutputChannelName, getIMultipleOutputChannelLocalizedName,
           getIMultipleOutputChannelType };
    virtual int NumOutputChannels() = 0;
    virtual MSTR GetOutputChannelName(int index) = 0;
    virtual MSTR GetOutputChannelLocalizedName(int index) = 0;
    virtual ParamType2 GetOutputChannelType(int index) = 0;
    FPInterfaceDesc* GetDesc() override { return GetIMultipleOutputChannelsDesc(); }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;
    // The channel index of parameter 0, checked against the channel count.
    int checkedIndex(FPParams* params);
};

class MAXSDK_API IMultipleOutputChannelsWithChannelValues : public IMultipleOutputChannels {
public:
    enum { getIMultipleOutputChannelValue = 4 };
    // The channel's value as a script value.
    virtual bool GetOutputChannelValue(int index, TimeValue t, FPValue& value) = 0;
    // Typed queries; each answers false unless the channel has that type.
    virtual bool GetOutputChannelValueTexmap(int, TimeValue, Texmap*&) { return false; }
    virtual bool GetOutputChannelValueFloat(int, TimeValue, float&) { return false; }
    virtual bool GetOutputChannelValueInt(int, TimeValue, int&) { return false; }
    virtual bool GetOutputChannelValuePoint3(int, TimeValue, Point3&) { return false; }
    virtual bool GetOutputChannelValueAColor(int, TimeValue, AColor&) { return false; }
    FPInterfaceDesc* GetDesc() override { return GetIMultipleOutputChannelsWithValuesDesc(); }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;
};
