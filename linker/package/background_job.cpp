/*
 * Runs jobs one at a time on a thread created by the first start(). pending_ is the handshake:
 * start() sets it, loop() clears it once the job has returned, and one condition variable wakes
 * both sides.
 */
#include "linker/package/background_job.h"

#include <system_error>
#include <utility>

BackgroundJob::~BackgroundJob()
{
    if (!started_) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

bool BackgroundJob::start(std::function<void()> job)
{
    if (!started_) {
        try {
            worker_ = std::thread(&BackgroundJob::loop, this);
        } catch (const std::system_error&) {
            return false;
        }
        started_ = true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    job_ = std::move(job);
    pending_ = true;
    lock.unlock();
    wake_.notify_all();
    return true;
}

void BackgroundJob::wait()
{
    if (!started_) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
}

void BackgroundJob::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        // Stopping wins over a pending job: one handed over but not yet picked up is not run.
        if (stopping_) {
            return;
        }
        const std::function<void()> job = std::move(job_);
        // The job runs unlocked while pending_ stays true, so wait() and another start() block
        // until it has returned.
        lock.unlock();
        job();
        lock.lock();
        pending_ = false;
        wake_.notify_all();
    }
}
