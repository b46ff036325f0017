/*
 * Tests the queue that carries tasks from any thread to the main one. PostTask takes over a task,
 * and a pump or a run call on the thread marked by SetMainThread executes the queued tasks and
 * deletes them. Tasks log to globals shared by the tests, so each test marks its thread and clears
 * the log and the counter before posting.
 */
#include <IMainThreadTaskManager.h>
#include <host_controls.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Ran {
    int thread;
    int sequence;
    bool onMainThread;
};

// Guards ran, which a task appends to and the pump's condition reads.
std::mutex ranMutex;
std::vector<Ran> ran;
std::atomic<int> deleted {0};

class RecordingTask final : public MainThreadTask {
public:
    RecordingTask(int thread, int sequence, std::thread::id mainThread)
        : thread_(thread), sequence_(sequence), mainThread_(mainThread) {}
    ~RecordingTask() override { ++deleted; }
    void Execute() override
    {
        std::lock_guard lock(ranMutex);
        // The thread is looked up when the task executes, so the log shows where it ran, not where
        // it was posted.
        ran.push_back({thread_, sequence_, std::this_thread::get_id() == mainThread_});
    }

private:
    int thread_;
    int sequence_;
    std::thread::id mainThread_;
};

MaxSDK::IMainThreadTaskManager* taskManager()
{
    return static_cast<MaxSDK::IMainThreadTaskManager*>(GetCOREInterface(MAINTHREADTASKMANAGER_INTERFACE_ID));
}

TEST(MaxMainThreadTasks, TasksFromFourThreadsRunOnceInOrderOnTheMainThreadAndAreDeleted)
{
    HostControl::SetMainThread();
    MaxSDK::IMainThreadTaskManager* manager = taskManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsMainThread());
    ran.clear();
    deleted = 0;
    constexpr int kThreads = 4;
    constexpr int kTasks = 50;
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // Capturing by value gives each poster its own t; by reference the loop would change it
        // underneath them.
        posters.emplace_back([=] {
            EXPECT_FALSE(manager->IsMainThread());
            // A pump on another thread runs nothing.
            EXPECT_FALSE(HostControl::PumpMainThreadTasks([] { return true; }, std::chrono::milliseconds(0)));
            for (int i = 0; i < kTasks; ++i) {
                manager->PostTask(new RecordingTask(t, i, mainThread));
            }
        });
    }
    // Pumps while the posters are still posting. The result is true once all 200 tasks have run
    // and false if 20 seconds pass first.
    bool done = HostControl::PumpMainThreadTasks(
        [] {
            std::lock_guard lock(ranMutex);
            return ran.size() == kThreads * kTasks;
        },
        std::chrono::seconds(20));
    // Joined before the assertion, which returns on failure: destroying a joinable std::thread
    // would terminate the program.
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(deleted.load(), kThreads * kTasks);
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 0);
    // Holds the next number expected from each poster. Posters may interleave freely, so 0:0, 1:0,
    // 0:1 passes, but 0:1 before 0:0 fails.
    int next[kThreads] = {};
    for (const Ran& r : ran) {
        EXPECT_TRUE(r.onMainThread);
        EXPECT_EQ(r.sequence, next[r.thread]++) << "thread " << r.thread;
    }
}

TEST(MaxMainThreadTasks, TasksWaitForThePumpAndPumpTimesOut)
{
    HostControl::SetMainThread();
    ran.clear();
    deleted = 0;
    taskManager()->PostTask(new RecordingTask(0, 0, std::this_thread::get_id()));
    // A null task is ignored, so the pending count below stays at 1.
    taskManager()->PostTask(nullptr);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(HostControl::PendingMainThreadTaskCount(), 1);
    EXPECT_EQ(HostControl::RunPendingMainThreadTasks(), 1);
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(deleted.load(), 1);
    // The condition is never met, so the pump gives up after its time limit.
    EXPECT_FALSE(HostControl::PumpMainThreadTasks([] { return false; }, std::chrono::milliseconds(1)));

    // A wait for a task runs none: it only tells whether one is queued.
    EXPECT_FALSE(HostControl::WaitForMainThreadTask(std::chrono::microseconds(100)));
    std::thread poster([] { taskManager()->PostTask(new RecordingTask(0, 1, std::thread::id())); });
    // Returns true with the task still queued, so ran keeps its one entry until the run call
    // below.
    EXPECT_TRUE(HostControl::WaitForMainThreadTask(std::chrono::seconds(20)));
    poster.join();
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(HostControl::RunPendingMainThreadTasks(), 1);
}

} // namespace
