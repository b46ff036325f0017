/*
 * Tests thread creation, waiting, exit codes and a condition variable that is never woken. One
 * thread function ends at once and the other runs until the test sets a flag, so both outcomes of
 * a wait can be produced on demand.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

DWORD WINAPI returnSeven(LPVOID) { return 7; }

DWORD WINAPI waitForFlag(LPVOID flag)
{
    auto* release = static_cast<std::atomic<bool>*>(flag);
    // The limit of 5000 rounds lets the thread end even if the flag is never set.
    for (int i = 0; i < 5000 && !release->load(); ++i) {
        Sleep(1);
    }
    return 0;
}

TEST(Win32Threads, WaitReturnsExitCodeAndTimesOut)
{
    HANDLE done = CreateThread(nullptr, 0, returnSeven, nullptr, 0, nullptr);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(done, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(done));

    std::atomic<bool> release {false};
    HANDLE busy = CreateThread(nullptr, 0, waitForFlag, &release, 0, nullptr);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(WaitForSingleObject(busy, 10), WAIT_TIMEOUT);
    release = true;
    // The thread reads a local of this test, so it must have ended before the test returns.
    EXPECT_EQ(WaitForSingleObject(busy, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(busy));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Win32Threads, ConditionVariableTimesOutWithoutWake)
{
    CRITICAL_SECTION section;
    CONDITION_VARIABLE condition;
    InitializeCriticalSection(&section);
    InitializeConditionVariable(&condition);
    EnterCriticalSection(&section);
    // The section must be held on entry; the wait gives it up while sleeping.
    EXPECT_FALSE(SleepConditionVariableCS(&condition, &section, 10));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // The section is held again after the wait.
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);
}

} // namespace
