/*
 * Runs a master parameter dialog made of parameter maps, which it owns, and secondary ParamDlg
 * objects, which it lists and tears down. Time changes, reloads and activation are passed on to
 * these parts. The object ends its own life in DeleteThis, and its destructor tells the class
 * descriptor to forget it.
 */
#include <Qt/QMaxParamBlockWidget.h>
#include <iparamb2.h>

#include <algorithm>

IAutoMParamDlg::~IAutoMParamDlg()
{
    if (classDesc_ != nullptr) {
        classDesc_->MasterDlgDeleted(this);
    }
}

Class_ID IAutoMParamDlg::ClassID() { return thing_ != nullptr ? thing_->ClassID() : Class_ID(); }

void IAutoMParamDlg::SetThing(ReferenceTarget* thing) { thing_ = thing; }

void IAutoMParamDlg::SetTime(TimeValue t)
{
    for (auto& map : maps_) {
        // Maps whose widget is not a QMaxParamBlockWidget, or that have no widget, are passed
        // over.
        if (auto* panel = dynamic_cast<MaxSDK::QMaxParamBlockWidget*>(map->GetQtWidget())) {
            panel->UpdateUI(t);
        }
    }
    // Loops over a copy, so a dialog that adds or removes entries in dlgs_ during the call cannot
    // invalidate the iteration.
    for (ParamDlg* dialog : std::vector<ParamDlg*>(dlgs_)) {
        dialog->SetTime(t);
    }
}

void IAutoMParamDlg::ReloadDialog()
{
    for (auto& map : maps_) {
        map->Invalidate();
    }
    for (ParamDlg* dialog : std::vector<ParamDlg*>(dlgs_)) {
        dialog->ReloadDialog();
    }
}

void IAutoMParamDlg::DeleteThis()
{
    std::vector<ParamDlg*> dialogs;
    // Emptied before the calls, so a dialog that calls DeleteDlg while being destroyed finds
    // nothing and leaves this loop undisturbed.
    dialogs.swap(dlgs_);
    for (ParamDlg* dialog : dialogs) {
        dialog->DeleteThis();
    }
    maps_.clear();
    // Requires an object made with new, and no member may be touched after this.
    delete this;
}

void IAutoMParamDlg::ActivateDlg(BOOL onOff)
{
    for (ParamDlg* dialog : std::vector<ParamDlg*>(dlgs_)) {
        dialog->ActivateDlg(onOff);
    }
}

IParamMap2* IAutoMParamDlg::GetMapByBlock(BlockID block, MapID map) const
{
    for (const auto& entry : maps_) {
        if (entry->GetMapID() == map && entry->GetParamBlock() != nullptr && entry->GetParamBlock()->ID() == block) {
            return entry.get();
        }
    }
    return nullptr;
}

IParamMap2* IAutoMParamDlg::AddMap(IParamBlock2* block, MapID id, QWidget* widget)
{
    maps_.push_back(std::make_unique<IParamMap2>(block, id, widget));
    // The map lives behind a unique_ptr, so this pointer stays valid when maps_ grows.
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
    // Takes the dialog off the list without destroying it; DeleteThis will then no longer reach
    // it.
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
