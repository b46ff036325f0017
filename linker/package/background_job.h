// One job at a time on a second thread, started the first time a job is
// handed over: the package readers use it to overlap a file read or the
// faulting-in of a block with the decoding on the owner's thread. The owner
// waits for the job before it touches what the job uses.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundJob {
public:
    BackgroundJob() = default;
    // Lets the job in progress end, then stops the thread.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Hands the job over after the one in progress has ended; false when no
    // thread could be started (the job is not run).
    bool start(std::function<void()> job);
    // Waits until no job is in progress.
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool started_ = false;
    bool pending_ = false;  // a job is handed over or running
    bool stopping_ = false; // the thread is going away
    std::function<void()> job_;
};
