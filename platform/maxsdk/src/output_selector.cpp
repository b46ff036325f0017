/*
 * Acts as a texture map that hands shading over to one output channel of its single input map.
 * ConnectInput stores the input as reference 0 and the channel number in output_, and both
 * evaluators call chosen() to turn that pair into the map to ask at the current time. The function
 * descriptor and _dispatch_fn publish the same connection by function id. Save and Load carry just
 * the channel number; the input is held as a reference and is not written here.
 */
#include "output_selector.h"

namespace {

class OutputSelectorClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new OutputSelector; }
    const MCHAR* ClassName() override { return u"MultiOutputChannelTexmapToTexmap"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return OUTPUT_SELECTOR_CLASS_ID; }
    const MCHAR* Category() override { return u"Maps"; }
    const MCHAR* InternalName() override { return u"OutputSelector"; }
};

// Save and Load share this chunk id. With another value, Load would skip the chunk in existing
// files and leave output_ as it was.
constexpr USHORT kOutputChunk = 0x0100;

} // namespace

FPInterfaceDesc* GetIMultiOutputConsumerDesc()
{
    // Built on the first call and shared afterwards. Its function ids are those _dispatch_fn
    // switches on, so a function added here needs a case there too.
    static FPInterfaceDesc desc(IMULTIOUTPUTCONSUMER_INTERFACE_ID, u"iMultiOutputConsumer", 0, nullptr, FP_MIXIN,
        IMultiOutputConsumer::getNumberOfInputs, u"getNumberOfInputs", 0, TYPE_INT, 0, 0,
        IMultiOutputConsumer::getOutputToBeUsed, u"getOutputToBeUsed", 0, TYPE_INT, 0, 1,
            u"inputIndex", 0, TYPE_INT, FPP_IN_PARAM,
        p_end);
    return &desc;
}

FPStatus IMultiOutputConsumer::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* params)
{
    switch (fid) {
    case getNumberOfInputs:
        result.Load(TYPE_INT, GetNumberOfInputs());
        return FPS_OK;
    case getOutputToBeUsed:
        // A call without a parameter list names no input, so it throws before params is
        // dereferenced. getNumberOfInputs takes no arguments and skips this test.
        if (params == nullptr) {
            throw MaxSDK::Util::OutOfRangeException();
        }
        result.Load(TYPE_INT, GetOutputToBeUsed(params->params[0].i));
        return FPS_OK;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

ClassDesc2* OutputSelector::GetClassDesc()
{
    static OutputSelectorClassDesc desc;
    return &desc;
}

void OutputSelector::GetClassName(MSTR& name, bool) const { name = MSTR(u"MultiOutputChannelTexmapToTexmap"); }

BaseInterface* OutputSelector::GetInterface(Interface_ID id)
{
    // The cast picks the IMultiOutputConsumer base, which lies at another address than the Texmap
    // base. Other ids go on to Texmap.
    if (id == IMULTIOUTPUTCONSUMER_INTERFACE_ID) {
        return static_cast<IMultiOutputConsumer*>(this);
    }
    return Texmap::GetInterface(id);
}

RefTargetHandle OutputSelector::GetReference(int i) { return i == 0 ? input_ : nullptr; }

void OutputSelector::SetReference(int i, RefTargetHandle target)
{
    // Stores the pointer without registering a dependency, which is the work of ReplaceReference.
    // A target that is not a texture map is stored as null.
    if (i == 0) {
        input_ = dynamic_cast<Texmap*>(target);
    }
}

MSTR OutputSelector::SubAnimName(int i, bool) { return i == 0 ? MSTR(u"Input") : MSTR(); }
MSTR OutputSelector::GetSubTexmapSlotName(int i, bool) { return i == 0 ? MSTR(u"Input") : MSTR(); }

void OutputSelector::SetSubTexmap(int i, Texmap* map)
{
    if (i == 0) {
        // Keeps output_ as it is, even if the new map has fewer channels; chosen() checks the
        // range when shading.
        ReplaceReference(0, map);
    }
}

bool OutputSelector::ConnectInput(int inputIndex, ReferenceTarget* source, int outputIndex)
{
    auto* map = dynamic_cast<Texmap*>(source);
    auto* channels = map != nullptr ? dynamic_cast<IMultipleOutputChannels*>(
                                          map->GetInterface(IMULTIPLEOUTPUTCHANNELS_INTERFACE_ID))
                                    : nullptr;
    // Everything is checked before anything changes, so a refused call leaves the old connection
    // intact. For a source with 3 channels, outputs 0 to 2 are accepted and 3 is refused.
    if (inputIndex != 0 || channels == nullptr || outputIndex < 0 || outputIndex >= channels->NumOutputChannels()) {
        return false;
    }
    ReplaceReference(0, map);
    output_ = outputIndex;
    return true;
}

Texmap* OutputSelector::chosen(TimeValue t)
{
    if (input_ == nullptr) {
        return nullptr;
    }
    auto* values = dynamic_cast<IMultipleOutputChannelsWithChannelValues*>(
        input_->GetInterface(IMULTIPLEOUTPUTCHANNELSWITHVALUES_INTERFACE_ID));
    if (values == nullptr) {
        return input_;
    }
    Texmap* map = nullptr;
    // The range is tested on each evaluation because output_ may come from a file or from an
    // earlier input. The tests run left to right, so the channel is requested only with a valid
    // index.
    if (output_ < 0 || output_ >= values->NumOutputChannels() || !values->GetOutputChannelValueTexmap(output_, t, map)) {
        return nullptr;
    }
    return map;
}

AColor OutputSelector::EvalColor(ShadeContext& sc)
{
    // With maps switched off, or no map chosen, the result is black with zero alpha.
    Texmap* map = sc.doMaps ? chosen(sc.CurTime()) : nullptr;
    return map != nullptr ? map->EvalColor(sc) : AColor(0, 0, 0, 0);
}

Point3 OutputSelector::EvalNormalPerturb(ShadeContext& sc)
{
    // A zero vector means no perturbation, so the surface normal stays as it was.
    Texmap* map = sc.doMaps ? chosen(sc.CurTime()) : nullptr;
    return map != nullptr ? map->EvalNormalPerturb(sc) : Point3(0, 0, 0);
}

RefTargetHandle OutputSelector::Clone(RemapDir& remap)
{
    auto* copy = new OutputSelector;
    copy->output_ = output_;
    if (input_ != nullptr) {
        // Cloning through remap lets an input shared by several cloned objects stay shared among
        // the copies.
        copy->ReplaceReference(0, remap.CloneRef(input_));
    }
    BaseClone(this, copy, remap);
    return copy;
}

IOResult OutputSelector::Save(ISave* save)
{
    save->BeginChunk(kOutputChunk);
    ULONG written = 0;
    // A fixed 32-bit copy keeps the stored size independent of the width of int.
    std::int32_t output = output_;
    IOResult result = save->Write(&output, sizeof output, &written);
    save->EndChunk();
    return result;
}

IOResult OutputSelector::Load(ILoad* load)
{
    while (load->OpenChunk() == IO_OK) {
        if (load->CurChunkID() == kOutputChunk) {
            std::int32_t output = 0;
            ULONG read = 0;
            // A failed or short read keeps the current output_. Chunks with other ids are passed
            // over by CloseChunk.
            if (load->Read(&output, sizeof output, &read) == IO_OK && read == sizeof output) {
                output_ = output;
            }
        }
        load->CloseChunk();
    }
    return IO_OK;
}
