// Host notifications: handlers registered per (function, parameter, code)
// and called, in the order registered, when the host broadcasts that code.
// Registering the same triple twice keeps one registration (the second call
// answers 0); a handler may register or unregister handlers while it runs:
// a handler unregistered during a broadcast is not called afterwards in it.
#pragma once

#include "maxtypes.h"

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};
using NOTIFYPROC = void (*)(void* param, NotifyInfo* info);

// Codes the plug-in uses.
constexpr int NOTIFY_FILE_PRE_OPEN = 9;
constexpr int NOTIFY_FILE_POST_OPEN = 10;
constexpr int NOTIFY_BITMAP_CHANGED = 19;
constexpr int NOTIFY_POST_IMPORT = 25;
constexpr int NOTIFY_PRE_PROGRESS_LINK_STOP = 243;  // live link stops
constexpr int NOTIFY_POST_PROGRESS_LINK_START = 254; // live link starts
constexpr int NOTIFY_PROJECT_FOLDER_CHANGED = 261;
constexpr int NOTIFY_SYSTEM_SHUTDOWN_LINK = 266;     // live link stops
constexpr int NOTIFY_POST_SCENE_DATA_LOADED = 267;
constexpr int NOTIFY_NODE_COLOR_SPACE_CHANGED = 272;
constexpr int NOTIFY_MENU_BUILD = 288;

MAXSDK_API int RegisterNotification(NOTIFYPROC proc, void* param, int code);
MAXSDK_API int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
MAXSDK_API void BroadcastNotification(int code);
MAXSDK_API void BroadcastNotification(int code, void* callParam);
