// What the host's default UV generator and texture output share: one
// parameter block made from their block descriptor, which is reference 0,
// sub-animatable 0 and parameter block 0; Reset makes it anew.
#pragma once

#include <imtl.h>

template <typename Base>
class SingleBlockObject : public Base {
public:
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override
    {
        if (i == 0) {
            pblock_ = static_cast<IParamBlock2*>(target);
        }
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock_ : nullptr; }
    MSTR SubAnimName(int i, bool = true) override { return i == 0 ? MSTR(subAnimName_) : MSTR(); }
    int SubNumToRefNum(int i) override { return i == 0 ? 0 : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock_ : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override
    {
        return pblock_ != nullptr && pblock_->ID() == id ? pblock_ : nullptr;
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, bool) override
    {
        return REF_SUCCEED;
    }
    void Update(TimeValue, Interval& valid) override { valid &= FOREVER; }
    void Reset() override { makeBlock(); }
    Interval Validity(TimeValue) override { return FOREVER; }

protected:
    SingleBlockObject(ParamBlockDesc2* desc, const MCHAR* subAnimName) : desc_(desc), subAnimName_(subAnimName)
    {
        makeBlock();
    }
    // Gives the copy a clone of this block and what every clone shares.
    void cloneInto(SingleBlockObject& copy, RemapDir& remap)
    {
        if (pblock_ != nullptr) {
            copy.ReplaceReference(0, remap.CloneRef(pblock_));
        }
        this->BaseClone(this, &copy, remap);
    }

    IParamBlock2* pblock_ = nullptr;

private:
    void makeBlock() { this->ReplaceReference(0, CreateParameterBlock2(desc_, this)); }
    ParamBlockDesc2* desc_;
    const MCHAR* subAnimName_;
};
