/*
 * Checks the process-wide list of notification handlers, where function, parameter and code
 * together form the key. Two handlers log their calls, one with the code negated, so the log shows
 * who ran, with what and in which order. The list outlives a test, so the tests remove what they
 * register.
 */
#include <notify.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    void* param;
    int code;
    void* callParam;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

void record(void* param, NotifyInfo* info) { calls.push_back({param, info->intcode, info->callParam}); }
void other(void* param, NotifyInfo* info) { calls.push_back({param, -info->intcode, info->callParam}); }

// Only the addresses matter: they tell two registrations of the same function apart.
int first = 1;
int second = 2;

// Unregisters `record` for (&second, 9) while a broadcast runs.
void unregisterSecond(void*, NotifyInfo*) { UnRegisterNotification(record, &second, 9); }

TEST(MaxNotifications, FireAndUnregisterPerKey)
{
    calls.clear();
    EXPECT_EQ(RegisterNotification(record, &first, 9), 1);
    EXPECT_EQ(RegisterNotification(record, &second, 9), 1);
    EXPECT_EQ(RegisterNotification(record, &first, 10), 1);
    EXPECT_EQ(RegisterNotification(other, &first, 9), 1);
    EXPECT_EQ(RegisterNotification(record, &first, 9), 0); // same key again

    int info = 7;
    BroadcastNotification(9, &info);
    // Handlers run in the order they were registered, and the one for code 10 stays silent.
    EXPECT_EQ(calls, (std::vector<Call> {{&first, 9, &info}, {&second, 9, &info}, {&first, -9, &info}}));

    calls.clear();
    EXPECT_EQ(UnRegisterNotification(record, &first, 9), 1);
    EXPECT_EQ(UnRegisterNotification(record, &first, 9), 0);
    // Without a second argument the handlers receive a null callParam.
    BroadcastNotification(9);
    BroadcastNotification(10);
    EXPECT_EQ(calls, (std::vector<Call> {{&second, 9, nullptr}, {&first, -9, nullptr}, {&first, 10, nullptr}}));

    calls.clear();
    BroadcastNotification(11);
    EXPECT_TRUE(calls.empty());

    UnRegisterNotification(record, &second, 9);
    UnRegisterNotification(record, &first, 10);
    UnRegisterNotification(other, &first, 9);
    BroadcastNotification(9);
    BroadcastNotification(10);
    EXPECT_TRUE(calls.empty());
}

TEST(MaxNotifications, HandlerRemovedDuringBroadcastIsNotCalled)
{
    calls.clear();
    // Registered first so that it runs before the handler it removes; that handler is still due
    // when the broadcast starts.
    RegisterNotification(unregisterSecond, nullptr, 9);
    RegisterNotification(record, &second, 9);
    BroadcastNotification(9);
    EXPECT_TRUE(calls.empty());
    UnRegisterNotification(unregisterSecond, nullptr, 9);
}

} // namespace
