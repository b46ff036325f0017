/*
 * Keeps the list of notification handlers and calls those registered for a code when it is
 * broadcast. A registration is identified to callers by its procedure, parameter and code
 * together, and internally by a serial number that is never handed out. The mutex guards the list
 * and the counter, and is released before a handler runs.
 */
#include <host_controls.h>
#include <notify.h>

#include <algorithm>
#include <mutex>
#include <vector>

// Registrations in the order made. A broadcast walks a copy and skips any
// registration removed meanwhile, so handlers may (un)register freely.

namespace {

struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
    unsigned long serial;
    // Leaves the serial out, so that a lookup built with serial 0 finds the stored entry.
    bool operator==(const Registration& other) const
    {
        return proc == other.proc && param == other.param && code == other.code;
    }
};

std::recursive_mutex registryMutex;
std::vector<Registration> registrations;
unsigned long nextSerial = 1;

bool stillRegistered(const Registration& registration)
{
    std::lock_guard lock(registryMutex);
    return std::any_of(registrations.begin(), registrations.end(),
                       [&](const Registration& r) { return r.serial == registration.serial; });
}

} // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    if (proc == nullptr) {
        return 0;
    }
    std::lock_guard lock(registryMutex);
    Registration registration {proc, param, code, 0};
    // The same triple is accepted once; a repeat returns 0 and changes nothing.
    if (std::find(registrations.begin(), registrations.end(), registration) != registrations.end()) {
        return 0;
    }
    registration.serial = nextSerial++;
    registrations.push_back(registration);
    return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code)
{
    std::lock_guard lock(registryMutex);
    auto found = std::find(registrations.begin(), registrations.end(), Registration {proc, param, code, 0});
    if (found == registrations.end()) {
        return 0;
    }
    // Erasing keeps the others in order, and so the order in which handlers are called.
    registrations.erase(found);
    return 1;
}

void BroadcastNotification(int code) { BroadcastNotification(code, nullptr); }

void BroadcastNotification(int code, void* callParam)
{
    std::vector<Registration> snapshot;
    {
        std::lock_guard lock(registryMutex);
        for (const Registration& r : registrations) {
            if (r.code == code) {
                snapshot.push_back(r);
            }
        }
    }
    for (const Registration& r : snapshot) {
        // Compares serials, not triples: a handler removed as serial 4 and registered again as 9
        // during this broadcast is first called by the next one.
        if (!stillRegistered(r)) {
            continue;
        }
        // Built anew for each handler, so a change one makes to the structure doesn't reach the
        // next.
        NotifyInfo info {code, callParam};
        r.proc(r.param, &info);
    }
}

namespace HostControl {

int NotificationRegistrationCount(int code)
{
    std::lock_guard lock(registryMutex);
    return static_cast<int>(std::count_if(registrations.begin(), registrations.end(),
                                          [&](const Registration& r) { return r.code == code; }));
}

} // namespace HostControl
