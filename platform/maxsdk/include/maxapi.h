// The host's core interface, `Interface`, reached through GetCOREInterface():
// host folders, the current time, the main window, instance creation by
// class, notification broadcasts.
//
// Folders: the host driver sets one root folder (HostControl::SetFolderRoot);
// folder 7 (images) is root\images, 9 (plug-in configuration) root\plugcfg,
// 29 (temporary files) root\temp; every other id names root\dir<id>. Until a
// root is set every folder is empty text.
#pragma once

#include "ifnpub.h"
#include "strclass.h"

#include <map>

class IActionManager;

constexpr int APP_IMAGE_DIR = 7;
constexpr int APP_PLUGCFG_DIR = 9;
constexpr int APP_TEMP_DIR = 29;

class MAXSDK_API Interface {
public:
    // Host folder text (stays valid until the root changes).
    const MCHAR* GetDir(int which);
    TimeValue GetTime() const { return time_; }
    void SetTime(TimeValue time) { time_ = time; }
    // A window handle that stands for the host's main window (never null).
    HWND GetMAXHWnd() const;
    // A new object of the class, through its registered class descriptor;
    // null for an unknown class.
    void* CreateInstance(SClass_ID superClassId, Class_ID classId);
    void BroadcastNotification(int code);
    void BroadcastNotification(int code, void* callParam);
    // The host's action tables and their callbacks (see actiontable.h).
    IActionManager* GetActionManager();

    void SetFolderRoot(const MSTR& root);
    const MSTR& FolderRoot() const { return root_; }

    // The host object model installs instance creation here (class registry).
    using CreateInstanceFunction = void* (*)(SClass_ID, Class_ID);
    void SetCreateInstanceFunction(CreateInstanceFunction function) { createInstance_ = function; }

private:
    TimeValue time_ = 0;
    MSTR root_;
    std::map<int, MSTR> folders_;
    CreateInstanceFunction createInstance_ = nullptr;
};

MAXSDK_API Interface* GetCOREInterface();

// The host's keyboard shortcuts: a text field that takes typed keys turns
// them off while it has focus and on again when it loses it. They start on;
// the calls do not nest (the last one wins).
MAXSDK_API void DisableAccelerators();
MAXSDK_API void EnableAccelerators();
