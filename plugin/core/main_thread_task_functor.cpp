#include "plugin/core/main_thread_task_functor.h"

#include <max.h>

namespace Zel::Max::Util {

MaxSDK::IMainThreadTaskManager* GetMainThreadTaskManager()
{
    // Thread-safe on first use: the render thread may be the first caller.
    static MaxSDK::IMainThreadTaskManager* const manager =
        static_cast<MaxSDK::IMainThreadTaskManager*>(GetCOREInterface(MAINTHREADTASKMANAGER_INTERFACE_ID));
    return manager;
}

void PostToMainThread(std::function<void()> callable)
{
    // The task lives on the host heap; the manager takes ownership.
    GetMainThreadTaskManager()->PostTask(new MainThreadTaskFunctor(std::move(callable)));
}

} // namespace Zel::Max::Util
