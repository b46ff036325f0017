/*
 * Connects windows with drop handlers and finds the drop type or clip format that accepts a file
 * or data object. The manager is registered as a core interface at load, and the constructors of
 * DropType and DropClipFormat cache it in DropType::dndMgr. HostControl::DragAndDrop plays a whole
 * drag on a window: it gets the handler from the manager, lets it enter, and then either leaves or
 * drops.
 */
#include <DragAndDrop.h>
#include <host_controls.h>

IDataObject* DropType::current_dataobject = nullptr;
bool DropType::loaded = false;
IDragAndDropMgr* DropType::dndMgr = nullptr;
MSTR FileDropType::drag_setting;
URLTab FileDropType::current_package;
Tab<FileDropType*> FileDropType::fileDropTypes;
MacroEntry* DropScriptDropType::current_dropscript = nullptr;
Tab<DropClipFormat*> DropClipFormat::clipFmts;

namespace {

template <typename T>
void leaveTable(Tab<T*>& table, T* item)
{
    // Loops until Find fails, so an item that was added more than once leaves no pointer behind.
    for (int at = table.Find(item); at >= 0; at = table.Find(item)) {
        table.Delete(at, 1);
    }
}

void lookUpManager()
{
    // While the lookup gives null, the next constructor tries again.
    if (DropType::dndMgr == nullptr) {
        DropType::dndMgr = static_cast<IDragAndDropMgr*>(GetCOREInterface(DND_MGR_INTERFACE));
    }
}

// Registered while the host library loads, before any plug-in.
struct ManagerRegistration {
    ManagerRegistration() { RegisterCOREInterface(&IDragAndDropMgr::Instance()); }
} managerRegistration;

} // namespace

int MacroEntry::Check(int context)
{
    // Records each context asked for, then gives the stored answer whatever the context is.
    checks_.push_back(context);
    return checkAnswer_;
}

DropType::DropType() { lookUpManager(); }

bool DropType::Load(bool) { return true; }

// Leaves the table on destruction, so FindDropType can't call a dead object.
FileDropType::~FileDropType() { leaveTable(fileDropTypes, this); }

FileDropType* FileDropType::FindDropType(const MCHAR* fileName, IDataObject*)
{
    // The table's order decides when several types accept the file; a null name matches none.
    for (int i = 0; fileName != nullptr && i < fileDropTypes.Count(); ++i) {
        if (fileDropTypes[i]->IsPackageFile(fileName)) {
            return fileDropTypes[i];
        }
    }
    return nullptr;
}

DropClipFormat::DropClipFormat() { lookUpManager(); }

DropClipFormat::~DropClipFormat() { leaveTable(clipFmts, this); }

DropClipFormat* DropClipFormat::FindClipFormat(IDataObject* dataObject)
{
    for (int i = 0; dataObject != nullptr && i < clipFmts.Count(); ++i) {
        if (clipFmts[i]->CheckClipFormat(dataObject)) {
            return clipFmts[i];
        }
    }
    return nullptr;
}

DragAndDropHandler::~DragAndDropHandler() = default;

HRESULT DragAndDropHandler::HandleDragEnter(HWND, IDataObject*, DWORD, POINT, DWORD* effect)
{
    // The base handler accepts nothing: with no effect allowed, DragAndDrop leaves instead of
    // dropping.
    if (effect != nullptr) {
        *effect = DROPEFFECT_NONE;
    }
    return S_OK;
}

HRESULT DragAndDropHandler::HandleDragOver(HWND, DWORD, POINT, DWORD*) { return S_OK; }
HRESULT DragAndDropHandler::HandleDragLeave(HWND) { return S_OK; }
HRESULT DragAndDropHandler::HandleDrop(HWND, IDataObject*, DWORD, POINT, DWORD*) { return E_FAIL; }

IDragAndDropMgr& IDragAndDropMgr::Instance()
{
    static IDragAndDropMgr manager;
    return manager;
}

BOOL IDragAndDropMgr::EnableDandD(HWND window, BOOL enable, DragAndDropHandler* handler)
{
    if (window == nullptr) {
        return FALSE;
    }
    // Enabling with a null handler removes the entry, just as disabling does, so this method
    // stores no null handlers.
    if (enable && handler != nullptr) {
        handlers_[window] = handler;
    } else {
        handlers_.erase(window);
    }
    return TRUE;
}

DragAndDropHandler* IDragAndDropMgr::GetHandler(HWND window) const
{
    auto found = handlers_.find(window);
    return found != handlers_.end() ? found->second : nullptr;
}

namespace HostControl {

HRESULT DragAndDrop(HWND window, IDataObject* dataObject, POINT point, DWORD* effect)
{
    DWORD shown = DROPEFFECT_NONE;
    DragAndDropHandler* handler = IDragAndDropMgr::Instance().GetHandler(window);
    if (handler == nullptr) {
        if (effect != nullptr) {
            *effect = shown;
        }
        return E_FAIL;
    }
    handler->HandleDragEnter(window, dataObject, 0, point, &shown);
    if (effect != nullptr) {
        *effect = shown;
    }
    if (shown == DROPEFFECT_NONE) {
        handler->HandleDragLeave(window);
        return E_FAIL;
    }
    // The drop works on its own copy, so the caller's effect stays the one shown on entry.
    DWORD dropEffect = shown;
    return handler->HandleDrop(window, dataObject, 0, point, &dropEffect);
}

} // namespace HostControl
