/*
 * Maps interface ids to registered interfaces, which the map points to but does not own, so an
 * interface must unregister before it goes away.
 */
#include <ifnpub.h>

#include <map>
#include <mutex>

// Core interfaces by id. Static interfaces register while libraries load,
// from any thread's static initialisation, hence the lock.

namespace {

std::mutex& registryMutex()
{
    // Built on first use, so registration works whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

std::map<Interface_ID, FPInterface*>& registry()
{
    static std::map<Interface_ID, FPInterface*> interfaces;
    return interfaces;
}

} // namespace

bool RegisterCOREInterface(FPInterface* fpInterface)
{
    if (fpInterface == nullptr) {
        return false;
    }
    std::lock_guard lock(registryMutex());
    // emplace keeps the first entry: a second interface with the same id gets false.
    return registry().emplace(fpInterface->GetID(), fpInterface).second;
}

void UnRegisterCOREInterface(FPInterface* fpInterface)
{
    if (fpInterface == nullptr) {
        return;
    }
    std::lock_guard lock(registryMutex());
    auto found = registry().find(fpInterface->GetID());
    // A refused duplicate must not remove the entry of the interface that holds the id.
    if (found != registry().end() && found->second == fpInterface) {
        registry().erase(found);
    }
}

FPInterface* GetCOREInterface(Interface_ID id)
{
    std::lock_guard lock(registryMutex());
    auto found = registry().find(id);
    return found != registry().end() ? found->second : nullptr;
}
