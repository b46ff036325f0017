// Work handed to the host's main thread: a host main-thread task holding one
// callable, and the posting of such tasks to the host's task manager, which
// runs each on its main thread in posting order and then deletes it.
#pragma once

#include <IMainThreadTaskManager.h>

#include <functional>

namespace Zel::Max::Util {

class MainThreadTaskFunctor : public MainThreadTask {
public:
    explicit MainThreadTaskFunctor(std::function<void()> callable) : callable_(std::move(callable)) {}
    ~MainThreadTaskFunctor() override = default;

    // Calls the held callable; an empty one raises std::bad_function_call.
    void Execute() override { callable_(); }

private:
    std::function<void()> callable_;
};

// The host's main-thread task manager, looked up once.
MaxSDK::IMainThreadTaskManager* GetMainThreadTaskManager();

// Any thread: the callable runs later on the host's main thread.
void PostToMainThread(std::function<void()> callable);

} // namespace Zel::Max::Util
