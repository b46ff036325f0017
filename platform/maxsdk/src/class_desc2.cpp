#include <iparamb2.h>

#include <algorithm>

ClassDesc2::~ClassDesc2() = default;

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const
{
    return i >= 0 && i < NumParamBlockDescs() ? pbDescs_[static_cast<std::size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const
{
    for (ParamBlockDesc2* desc : pbDescs_) {
        if (desc->ID == id) {
            return desc;
        }
    }
    return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByName(const MCHAR* name) const
{
    for (ParamBlockDesc2* desc : pbDescs_) {
        if (name != nullptr && desc->int_name != nullptr && MSTR(desc->int_name) == MSTR(name)) {
            return desc;
        }
    }
    return nullptr;
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* desc)
{
    if (desc != nullptr && std::find(pbDescs_.begin(), pbDescs_.end(), desc) == pbDescs_.end()) {
        pbDescs_.push_back(desc);
    }
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* desc)
{
    pbDescs_.erase(std::remove(pbDescs_.begin(), pbDescs_.end(), desc), pbDescs_.end());
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner)
{
    if (owner == nullptr) {
        return;
    }
    for (ParamBlockDesc2* desc : std::vector<ParamBlockDesc2*>(pbDescs_)) {
        if ((desc->flags & P_AUTO_CONSTRUCT) && desc->ref_no >= 0) {
            owner->ReplaceReference(desc->ref_no, CreateParameterBlock2(desc, owner));
        }
    }
}

IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams*, ReferenceTarget* obj)
{
    auto* master = new IAutoMParamDlg(obj, this);
    if (obj != nullptr) {
        for (ParamBlockDesc2* desc : std::vector<ParamBlockDesc2*>(pbDescs_)) {
            IParamBlock2* block = obj->GetParamBlockByID(desc->ID);
            if (block == nullptr) {
                continue;
            }
            MSTR title;
            int rollupFlags = desc->rollup_flags;
            int category = 0;
            QWidget* widget = CreateQtWidget(*obj, *block, 0, title, rollupFlags, category);
            if (widget != nullptr || (desc->flags & P_AUTO_UI)) {
                master->AddMap(block, 0, widget)->SetTitle(title, rollupFlags);
            }
        }
    }
    master_ = master;
    return master;
}

void ClassDesc2::MasterDlgDeleted(IAutoMParamDlg* dialog)
{
    if (master_ == dialog) {
        master_ = nullptr;
    }
}

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* desc, ParamMap2UserDlgProc* proc) { SetUserDlgProc(desc, 0, proc); }

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* desc, MapID map, ParamMap2UserDlgProc* proc)
{
    if (desc != nullptr) {
        desc->SetUserDlgProc(map, proc);
    }
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* desc, ParamID id, int tabIndex)
{
    if (desc == nullptr) {
        return;
    }
    invalidations_.push_back({desc->ID, id, tabIndex});
    if (master_ != nullptr) {
        master_->InvalidateUI(desc->ID);
    }
}

QWidget* ClassDesc2::CreateQtWidget(ReferenceMaker&, IParamBlock2&, MapID, MSTR&, int&, int&) { return nullptr; }

IAutoMParamDlg::~IAutoMParamDlg()
{
    if (classDesc_ != nullptr) {
        classDesc_->MasterDlgDeleted(this);
    }
}

IParamMap2* IAutoMParamDlg::AddMap(IParamBlock2* block, MapID id, QWidget* widget)
{
    maps_.push_back(std::make_unique<IParamMap2>(block, id, widget));
    return maps_.back().get();
}

void IAutoMParamDlg::AddDlg(ParamDlg* dialog)
{
    if (dialog != nullptr) {
        dlgs_.push_back(dialog);
    }
}

void IAutoMParamDlg::DeleteDlg(ParamDlg* dialog)
{
    auto found = std::find(dlgs_.begin(), dlgs_.end(), dialog);
    if (found != dlgs_.end()) {
        dlgs_.erase(found);
    }
}

void IAutoMParamDlg::InvalidateUI(BlockID block)
{
    for (auto& map : maps_) {
        if (map->GetParamBlock() != nullptr && map->GetParamBlock()->ID() == block) {
            map->Invalidate();
        }
    }
}
