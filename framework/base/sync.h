// The framework's wrappers over the operating system's threads, critical
// sections and condition variables. Nothing here throws or reports errors.
#pragma once

#include "framework/base/aligned_allocator.h"

#include <windows.h>

#include <utility>

namespace Korvane::Details::Sync {

class critical_section {
public:
    critical_section() { InitializeCriticalSection(&section_); }
    ~critical_section() { DeleteCriticalSection(&section_); }
    critical_section(const critical_section&) = delete;
    critical_section& operator=(const critical_section&) = delete;

    // Recursive for the owning thread.
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }
    // Never blocks; true when entered.
    bool tryLock() { return TryEnterCriticalSection(&section_) != FALSE; }

    CRITICAL_SECTION* native() { return &section_; }

private:
    CRITICAL_SECTION section_;
};

// Holds a critical section for its own lifetime.
class scoped_lock {
public:
    explicit scoped_lock(critical_section& section) : section_(section) { section_.lock(); }
    ~scoped_lock() { section_.unlock(); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;

private:
    critical_section& section_;
};

class condition {
public:
    condition() { InitializeConditionVariable(&condition_); }
    ~condition() = default;
    condition(const condition&) = delete;
    condition& operator=(const condition&) = delete;

    // Wakes one waiting thread; a wake with nobody waiting is lost.
    void wakeOne() { WakeConditionVariable(&condition_); }
    // Releases `section`, sleeps until woken, enters it again. Callers
    // re-check their predicate in a loop.
    void wait(critical_section& section) { SleepConditionVariableCS(&condition_, section.native(), INFINITE); }

private:
    CONDITION_VARIABLE condition_;
};

class thread {
public:
    class IThreadFunctor {
    public:
        virtual ~IThreadFunctor() = default;
        virtual void run() = 0;
    };

    template <class F, class A>
    class ThreadFunctor final : public IThreadFunctor {
    public:
        ThreadFunctor(F function, A argument) : function_(function), argument_(argument) {}
        void run() override { function_(argument_); }

    private:
        F function_;
        A argument_;
    };

    // The stack every framework thread gets: the engine and generated code
    // recurse deeply on the render thread.
    static constexpr SIZE_T kStackSize = 0x1000000;

    thread() = default;

    template <class F, class A>
    thread(F function, A argument)
    {
        adopt(newObject<ThreadFunctor<F, A>>(function, argument));
        start();
    }

    ~thread()
    {
        join();
        destroyFunctor();
    }

    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // Joins the running thread first, then takes over the other's thread.
    thread& operator=(thread&& other) noexcept
    {
        if (this != &other) {
            join();
            destroyFunctor();
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
            functor_ = std::exchange(other.functor_, nullptr);
        }
        return *this;
    }

    // Starts the functor on a new thread with a 16 MiB stack. When the
    // system cannot create the thread the object stays not joinable.
    void start();
    // Waits for the thread to end, closes it and releases the functor.
    void join();
    bool joinable() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    static DWORD WINAPI entry(LPVOID functor);
    void adopt(IThreadFunctor* functor)
    {
        destroyFunctor();
        functor_ = functor;
    }
    void destroyFunctor()
    {
        deleteObject(functor_);
        functor_ = nullptr;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    IThreadFunctor* functor_ = nullptr;
};

} // namespace Korvane::Details::Sync
