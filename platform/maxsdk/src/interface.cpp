/*
 * Implements the host's core interface as one shared object. Folder paths are built under a
 * settable root when first asked for and then cached, while instance creation, notifications and
 * actions are forwarded to the services that own them.
 */
#include <actiontable.h>
#include <maxapi.h>
#include <notify.h>
#include <plugapi.h>

#include <string>

const MCHAR* Interface::GetDir(int which)
{
    if (root_.isNull()) {
        return u"";
    }
    // The returned pointer reads from this cached entry, so it must not be used after
    // SetFolderRoot clears the cache.
    auto found = folders_.find(which);
    if (found == folders_.end()) {
        std::u16string leaf;
        switch (which) {
        case APP_IMAGE_DIR: leaf = u"images"; break;
        case APP_PLUGCFG_DIR: leaf = u"plugcfg"; break;
        case APP_TEMP_DIR: leaf = u"temp"; break;
        default:
            for (char c : "dir" + std::to_string(which)) {
                leaf += static_cast<char16_t>(c);
            }
        }
        found = folders_.emplace(which, root_ + MSTR(u"\\") + MSTR(leaf)).first;
    }
    return found->second.data();
}

HWND Interface::GetMAXHWnd() const
{
    // The address of a static byte serves as a constant, non-null handle value; there is no window
    // behind it.
    static char mainWindow;
    return reinterpret_cast<HWND>(&mainWindow);
}

void* Interface::CreateInstance(SClass_ID superClassId, Class_ID classId)
{
    ClassDirectory::GetInstance(); // installs the directory's creation, with the host's own classes
    return createInstance_ != nullptr ? createInstance_(superClassId, classId) : nullptr;
}

// The leading :: is needed, as the plain name would find these members and recurse.
void Interface::BroadcastNotification(int code) { ::BroadcastNotification(code); }
void Interface::BroadcastNotification(int code, void* callParam) { ::BroadcastNotification(code, callParam); }

IActionManager* Interface::GetActionManager() { return &IActionManager::Instance(); }

void Interface::SetFolderRoot(const MSTR& root)
{
    root_ = root;
    folders_.clear();
}

Interface* GetCOREInterface()
{
    static Interface coreInterface;
    return &coreInterface;
}
