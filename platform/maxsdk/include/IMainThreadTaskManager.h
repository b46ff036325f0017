// Main-thread tasks. Any thread posts a MainThreadTask to the task manager
// (a core interface, id MAINTHREADTASKMANAGER_INTERFACE_ID); the host's main
// thread runs the tasks in the order posted and deletes each after it ran.
// Here the main thread is the one that loaded the SDK library (a host driver
// may name another); it runs tasks when the host pumps them
// (HostControl::PumpMainThreadTasks in host_controls.h).
#pragma once

#include "ifnpub.h"

class MAXSDK_API MainThreadTask {
public:
    virtual ~MainThreadTask() = default;
    virtual void Execute() = 0;
};

#define MAINTHREADTASKMANAGER_INTERFACE_ID Interface_ID(0x79752833, 0x743b438e)

namespace MaxSDK {

class MAXSDK_API IMainThreadTaskManager : public FPInterface {
public:
    // Takes ownership; null is ignored.
    virtual void PostTask(MainThreadTask* task) = 0;
    virtual bool IsMainThread() const = 0;
};

} // namespace MaxSDK
