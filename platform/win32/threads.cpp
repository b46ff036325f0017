/*
 * Runs Windows-style threads on pthreads and lets callers wait for them, read their exit codes and
 * sleep. CreateThread makes a ThreadObject whose address is the handle; threadEntry runs the start
 * routine and then publishes the exit code for waiters. The object has two users, the handle and
 * the running thread, and whichever is done last retires it. WaitForSingleObject also serves
 * process handles, which it passes on to waitProcess.
 */
#include "kernel_object.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace win32 {
namespace {

// A thread handle. The thread signals `finished` under the mutex when its
// start routine returns, so waits with a time limit need no pthread extension.
class ThreadObject final : public KernelObject {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter)
        : KernelObject(Kind::Thread), start(start), parameter(parameter)
    {
        pthread_mutex_init(&mutex, nullptr);
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&finishedCondition, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    ~ThreadObject() override
    {
        pthread_cond_destroy(&finishedCondition);
        pthread_mutex_destroy(&mutex);
    }

    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    pthread_t thread{};
    pthread_mutex_t mutex;
    pthread_cond_t finishedCondition;
    bool finished = false;
    // Set by the first wait that sees the thread finished, since a thread may be joined only once.
    bool joined = false;
    // Closing a handle while the thread still runs detaches it; the thread
    // then frees the object itself when it ends.
    bool handleClosed = false;
    DWORD exitCode = 0;
};

void* threadEntry(void* argument)
{
    auto* object = static_cast<ThreadObject*>(argument);
    DWORD code = object->start(object->parameter);
    pthread_mutex_lock(&object->mutex);
    object->exitCode = code;
    object->finished = true;
    // Read under the same lock that sets finished, so this thread and closeThreadHandle agree on
    // which of them retires the object.
    bool orphaned = object->handleClosed;
    pthread_cond_broadcast(&object->finishedCondition);
    pthread_mutex_unlock(&object->mutex);
    if (orphaned) {
        retireObject(object);
    }
    return nullptr;
}

ThreadObject* threadFromHandle(HANDLE handle)
{
    return static_cast<ThreadObject*>(objectFromHandle(handle, KernelObject::Kind::Thread));
}

} // namespace

// Closes a thread handle: joins a finished thread, detaches a running one.
BOOL closeThreadHandle(KernelObject* object)
{
    auto* thread = static_cast<ThreadObject*>(object);
    pthread_mutex_lock(&thread->mutex);
    bool finished = thread->finished;
    if (!finished) {
        thread->handleClosed = true;
        // Clearing magic makes the handle fail a kLive test while the running thread still uses
        // the memory.
        thread->magic = 0;
        // The thread cannot end yet, because threadEntry needs this mutex to finish, so its id is
        // still valid to detach.
        pthread_detach(thread->thread);
    }
    // After this unlock a detached thread may retire the object, so the code below decides by the
    // local finished, not the field.
    pthread_mutex_unlock(&thread->mutex);
    if (finished) {
        if (!thread->joined) {
            // Joining first lets the thread get out of its final unlock before the mutex is
            // destroyed with the object.
            pthread_join(thread->thread, nullptr);
        }
        retireObject(thread);
    }
    return TRUE;
}

} // namespace win32

HANDLE CreateThread(LPVOID, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, LPDWORD threadId)
{
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* object = new win32::ThreadObject(start, parameter);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0) {
        const SIZE_T minimum = static_cast<SIZE_T>(PTHREAD_STACK_MIN);
        // pthread_attr_setstacksize rejects a size below PTHREAD_STACK_MIN, so smaller requests
        // are raised to it.
        pthread_attr_setstacksize(&attributes, stackSize < minimum ? minimum : stackSize);
    }
    int error = pthread_create(&object->thread, &attributes, win32::threadEntry, object);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // No thread was started, so nothing else uses the object and it can be deleted directly.
        delete object;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr) {
        *threadId = 0; // filled by the thread itself on Windows; nothing here reads it
    }
    return object;
}

namespace win32 {
DWORD waitProcess(KernelObject* object, DWORD milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        static_cast<win32::KernelObject*>(handle)->magic == win32::KernelObject::kLive &&
        static_cast<win32::KernelObject*>(handle)->kind() == win32::KernelObject::Kind::Process) {
        return win32::waitProcess(static_cast<win32::KernelObject*>(handle), milliseconds);
    }
    auto* object = win32::threadFromHandle(handle);
    if (object == nullptr) {
        return WAIT_FAILED;
    }
    pthread_mutex_lock(&object->mutex);
    if (milliseconds == INFINITE) {
        while (!object->finished) {
            pthread_cond_wait(&object->finishedCondition, &object->mutex);
        }
    } else {
        timespec deadline = win32::monotonicDeadline(milliseconds);
        // The deadline is absolute, so going round again after a spurious wakeup does not lengthen
        // the wait.
        while (!object->finished) {
            if (pthread_cond_timedwait(&object->finishedCondition, &object->mutex, &deadline) == ETIMEDOUT) {
                break;
            }
        }
    }
    bool finished = object->finished;
    // Decided under the mutex, so that of several waiters only one calls pthread_join.
    bool mustJoin = finished && !object->joined;
    object->joined = object->joined || finished;
    pthread_mutex_unlock(&object->mutex);
    if (mustJoin) {
        pthread_join(object->thread, nullptr);
    }
    return finished ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    auto* object = win32::threadFromHandle(handle);
    if (object == nullptr || exitCode == nullptr) {
        return FALSE;
    }
    pthread_mutex_lock(&object->mutex);
    *exitCode = object->finished ? object->exitCode : STILL_ACTIVE;
    pthread_mutex_unlock(&object->mutex);
    return TRUE;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

void Sleep(DWORD milliseconds)
{
    // Splits the time into seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns. When a
    // signal interrupts it, nanosleep stores the time left in duration, so the loop sleeps only
    // the rest.
    timespec duration {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&duration, &duration) != 0 && errno == EINTR) {
    }
}
