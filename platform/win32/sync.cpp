/*
 * Maps critical sections and condition variables onto pthread objects held inside the caller's
 * structures. Each structure must be initialised before use, and a critical section may be deleted
 * only when no thread owns it. A wait releases the section while it sleeps and holds it again on
 * return, whether woken or timed out.
 */
#include "kernel_object.h"

#include <cerrno>
#include <ctime>

// Critical sections are recursive mutexes; condition variables wait on them.
// As with SleepConditionVariableCS, a wait must be entered with the section
// held exactly once.

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Lets the owning thread enter again, as Windows allows; each entry needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }
void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void InitializeConditionVariable(PCONDITION_VARIABLE condition)
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // pthread_cond_timedwait reads its deadline by the condition's clock, so this must match the
    // clock behind win32::monotonicDeadline.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&condition->cond, &attributes);
    pthread_condattr_destroy(&attributes);
}

void WakeConditionVariable(PCONDITION_VARIABLE condition) { pthread_cond_signal(&condition->cond); }
void WakeAllConditionVariable(PCONDITION_VARIABLE condition) { pthread_cond_broadcast(&condition->cond); }

// TRUE can also follow a spurious wakeup, so callers recheck their condition in a loop.
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE condition, LPCRITICAL_SECTION section, DWORD milliseconds)
{
    if (milliseconds == INFINITE) {
        pthread_cond_wait(&condition->cond, &section->mutex);
        return TRUE;
    }
    timespec deadline = win32::monotonicDeadline(milliseconds);
    if (pthread_cond_timedwait(&condition->cond, &section->mutex, &deadline) == ETIMEDOUT) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}
