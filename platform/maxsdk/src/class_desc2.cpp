/*
 * Holds a class's parameter block descriptors and uses them to create its objects' parameter
 * blocks and their dialogs. pbDescs_ keeps the descriptors in the order added, byId_ speeds up
 * lookup by id, and held_ rules out duplicates; the three must change together. master_ points at
 * the dialog made last, so that changes to a descriptor can reach the open user interface. The
 * dialog reports its own destruction through MasterDlgDeleted.
 */
#include <iparamb2.h>

#include "module_text.h"

#include <algorithm>
#include <iterator>

ClassDesc2::~ClassDesc2() = default;

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) const
{
    return i >= 0 && i < NumParamBlockDescs() ? pbDescs_[static_cast<std::size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) const
{
    // byId_ is keyed by the id at the time of adding, so the descriptor's present id is checked
    // before the entry is trusted. If several were added under one id, the first is returned.
    if (auto found = byId_.find(id); found != byId_.end() && !found->second.empty() && found->second.front()->ID == id) {
        return found->second.front();
    }
    // A descriptor whose id changed after it was added is still found.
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
    // The insert is also the duplicate test: adding a descriptor again changes nothing.
    if (desc != nullptr && held_.insert(desc).second) {
        pbDescs_.push_back(desc);
        byId_[desc->ID].push_back(desc);
    }
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* desc)
{
    if (held_.erase(desc) == 0) {
        return;
    }
    // Held once; the newest are the ones usually taken out, so look from the end.
    auto place = std::find(pbDescs_.rbegin(), pbDescs_.rend(), desc);
    // A reverse iterator's base() lies one element past the one it refers to, so it is advanced
    // first to erase the right one. The search cannot fail, because held_ contained desc.
    pbDescs_.erase(std::next(place).base());
    auto forget = [&](auto entry) {
        auto& list = entry->second;
        auto found = std::find(list.begin(), list.end(), desc);
        if (found == list.end()) {
            return false;
        }
        list.erase(found);
        if (list.empty()) {
            // Empty lists are dropped, which keeps front() valid in the id lookup. The iterator is
            // dead after this, so callers must stop once forget returns true.
            byId_.erase(entry);
        }
        return true;
    };
    // Under the id it was added with, unless that id changed since.
    if (auto entry = byId_.find(desc->ID); entry != byId_.end() && forget(entry)) {
        return;
    }
    // The id changed after adding, so each list is searched for the pointer itself.
    for (auto entry = byId_.begin(); entry != byId_.end(); ++entry) {
        if (forget(entry)) {
            return;
        }
    }
}

void ClassDesc2::ClearParamBlockDescs()
{
    pbDescs_.clear();
    byId_.clear();
    held_.clear();
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner)
{
    if (owner == nullptr) {
        return;
    }
    // Works on a copy, so descriptors added or removed during these calls do not disturb the loop.
    for (ParamBlockDesc2* desc : std::vector<ParamBlockDesc2*>(pbDescs_)) {
        // A negative ref_no means there is no reference slot to put a block in, so such a
        // descriptor is skipped even with the flag set.
        if ((desc->flags & P_AUTO_CONSTRUCT) && desc->ref_no >= 0) {
            owner->ReplaceReference(desc->ref_no, CreateParameterBlock2(desc, owner));
        }
    }
}

IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams* params, ReferenceTarget* obj)
{
    auto* master = new IAutoMParamDlg(obj, this, params);
    if (obj != nullptr) {
        for (ParamBlockDesc2* desc : std::vector<ParamBlockDesc2*>(pbDescs_)) {
            IParamBlock2* block = obj->GetParamBlockByID(desc->ID);
            // Only the descriptors the object uses: a class may hold several
            // of the same kind (one per loaded object) whose ids its objects
            // answer with their one block.
            if (block == nullptr || (block->GetDesc() != desc && !obj->IsParamBlockDesc2Used(desc))) {
                continue;
            }
            MSTR title;
            int rollupFlags = desc->rollup_flags;
            int category = ROLLUP_CAT_STANDARD;
            // A Qt widget takes precedence, and the call may change title, rollupFlags and
            // category through its references. Without a widget, a dialog is built from the
            // descriptor's template, but only if P_AUTO_UI is set; otherwise the block gets no
            // map.
            if (QWidget* widget = CreateQtWidget(*obj, *block, 0, title, rollupFlags, category)) {
                IParamMap2* map = master->AddMap(block, 0, widget);
                map->SetTitle(title, rollupFlags, category);
                map->AttachWidget(params);
            } else if (desc->flags & P_AUTO_UI) {
                IParamMap2* map = master->AddMap(block, 0, nullptr);
                map->SetTitle(moduleString(HInstance(), desc->title), rollupFlags, category);
                // Installed before the dialog is made, so it sees WM_INITDIALOG.
                map->SetUserDlgProc(desc->GetUserDlgProc(0));
                map->MakeDialog(HInstance(), desc->dlg_template, params);
            }
        }
    }
    // Replaces the pointer to any earlier dialog without destroying that dialog.
    master_ = master;
    return master;
}

void ClassDesc2::MasterDlgDeleted(IAutoMParamDlg* dialog)
{
    // An older dialog may be destroyed after a newer one was made; the comparison keeps it from
    // clearing the newer pointer.
    if (master_ == dialog) {
        master_ = nullptr;
    }
}

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* desc, ParamMap2UserDlgProc* proc) { SetUserDlgProc(desc, 0, proc); }

void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* desc, MapID map, ParamMap2UserDlgProc* proc)
{
    if (desc == nullptr) {
        return;
    }
    // Stored in the descriptor for dialogs made later, and also given to the live map below if one
    // is open for this block and map id.
    desc->SetUserDlgProc(map, proc);
    if (master_ != nullptr) {
        if (IParamMap2* live = master_->GetMapByBlock(desc->ID, map)) {
            live->SetUserDlgProc(proc);
        }
    }
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* desc, ParamID id, int tabIndex)
{
    if (desc == nullptr) {
        return;
    }
    // The parameter and tab index are just recorded here; the open dialog is refreshed for the
    // whole block.
    invalidations_.push_back({desc->ID, id, tabIndex});
    if (master_ != nullptr) {
        master_->InvalidateUI(desc->ID);
    }
}

// The default offers no widget, which sends CreateParamDlgs to the template route.
QWidget* ClassDesc2::CreateQtWidget(ReferenceMaker&, IParamBlock2&, MapID, MSTR&, int&, int&) { return nullptr; }

