#include <IMainThreadTaskManager.h>
#include <host_controls.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// The task queue. Posting takes the lock and wakes a pumping main thread;
// the main thread takes one task at a time out of the queue and runs it
// outside the lock, so a task may post further tasks. The host's main
// thread is also its Qt thread: while tasks are pumped there, the events Qt
// posted to it (queued signals from other threads) are delivered too.

namespace {

class MainThreadTaskManager final : public MaxSDK::IMainThreadTaskManager {
public:
    MainThreadTaskManager() : mainThread_(std::this_thread::get_id()) { RegisterCOREInterface(this); }
    ~MainThreadTaskManager() override
    {
        UnRegisterCOREInterface(this);
        for (MainThreadTask* task : queue_) {
            delete task;
        }
    }

    Interface_ID GetID() override { return MAINTHREADTASKMANAGER_INTERFACE_ID; }

    void PostTask(MainThreadTask* task) override
    {
        if (task == nullptr) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(task);
        }
        posted_.notify_all();
    }

    bool IsMainThread() const override
    {
        std::lock_guard lock(mutex_);
        return std::this_thread::get_id() == mainThread_;
    }

    void SetMainThread()
    {
        std::lock_guard lock(mutex_);
        mainThread_ = std::this_thread::get_id();
    }

    // Runs the first queued task; false when none was queued.
    bool RunOne()
    {
        MainThreadTask* task = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return false;
            }
            task = queue_.front();
            queue_.pop_front();
        }
        std::unique_ptr<MainThreadTask> owned(task);
        owned->Execute();
        return true;
    }

    // Waits until a task is queued or the deadline passes.
    void WaitForTask(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        posted_.wait_until(lock, deadline, [&] { return !queue_.empty(); });
    }

    int Pending() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(queue_.size());
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<MainThreadTask*> queue_;
    std::thread::id mainThread_;
};

// Built when the library loads, on the thread that loads it.
MainThreadTaskManager theTaskManager;

// Delivers the Qt events posted to the calling thread when it is the Qt
// application's thread; true when there is such an application.
bool deliverQtEvents()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() != QThread::currentThread()) {
        return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return true;
}

// Qt does not wake the task queue's condition variable, so with a Qt
// application the wait for new work is cut into short slices.
constexpr std::chrono::milliseconds kQtEventSlice(5);

} // namespace

namespace HostControl {

void SetMainThread() { theTaskManager.SetMainThread(); }

int RunPendingMainThreadTasks()
{
    if (!theTaskManager.IsMainThread()) {
        return 0;
    }
    // Only the tasks queued now: tasks they post wait for the next call.
    int count = theTaskManager.Pending();
    int ran = 0;
    while (ran < count && theTaskManager.RunOne()) {
        ++ran;
    }
    deliverQtEvents();
    return ran;
}

bool PumpMainThreadTasks(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    if (!theTaskManager.IsMainThread()) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        while (theTaskManager.RunOne()) {
            if (done && done()) {
                return true;
            }
        }
        bool withQt = deliverQtEvents();
        if (done && done()) {
            return true;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        theTaskManager.WaitForTask(withQt ? std::min(deadline, now + kQtEventSlice) : deadline);
    }
}

int PendingMainThreadTaskCount() { return theTaskManager.Pending(); }

bool WaitForMainThreadTask(std::chrono::microseconds timeout)
{
    theTaskManager.WaitForTask(std::chrono::steady_clock::now() + timeout);
    return theTaskManager.Pending() > 0;
}

} // namespace HostControl
