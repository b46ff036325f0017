// The host's consumer of one output channel of a multi-output object, and
// the host's output selector: a texture map (class id OUTPUT_SELECTOR_CLASS_ID)
// with one input slot that shows the chosen output channel of the texture
// map in that slot.
#pragma once

#include "IMultipleOutputChannels.h"

#define IMULTIOUTPUTCONSUMER_INTERFACE_ID Interface_ID(0x6d4a30ed, 0x61024d74)
constexpr Class_ID OUTPUT_SELECTOR_CLASS_ID(0x896ef2fc, 0x44bd743f);

MAXSDK_API FPInterfaceDesc* GetIMultiOutputConsumerDesc();

class MAXSDK_API IMultiOutputConsumer : public FPMixinInterface {
public:
    enum { getNumberOfInputs, getOutputToBeUsed };
    virtual int GetNumberOfInputs() = 0;
    // Puts `source` into input `inputIndex` and reads its output channel
    // `outputIndex`. False, changing nothing, when the input does not exist,
    // the source has no multi-output interface or no such channel.
    virtual bool ConnectInput(int inputIndex, ReferenceTarget* source, int outputIndex) = 0;
    // The channel read from input `inputIndex`; -1 for an input that does
    // not exist.
    virtual int GetOutputToBeUsed(int inputIndex) = 0;
    FPInterfaceDesc* GetDesc() override { return GetIMultiOutputConsumerDesc(); }

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* params) override;
};
