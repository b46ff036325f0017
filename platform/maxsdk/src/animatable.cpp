/*
 * Supplies default answers for Animatable's queries and keeps a process-wide, two-way table
 * between objects and numeric handles. A handle is made the first time GetHandleByAnim sees an
 * object, and the destructor takes the object out again. Every access to the table holds its
 * mutex.
 */
#include <Animatable.h>

#include <mutex>
#include <unordered_map>

namespace {

// The handle table. Handles count up from 1 and are never reused, so a
// stale handle can only ever find nothing.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<AnimHandle, Animatable*> byHandle;
    std::unordered_map<const Animatable*, AnimHandle> byAnim;
    AnimHandle next = 1;
};

HandleTable& table()
{
    static HandleTable* instance = new HandleTable; // outlives every static object
    return *instance;
}

} // namespace

Animatable::~Animatable()
{
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    // Objects that never asked for a handle have no entry. For the others both maps must be
    // cleared, or a new object at the same address would inherit the old handle.
    auto found = t.byAnim.find(this);
    if (found != t.byAnim.end()) {
        t.byHandle.erase(found->second);
        t.byAnim.erase(found);
    }
}

void Animatable::GetClassName(MSTR& name, bool) const { name = MSTR(); }

BaseInterface* Animatable::GetInterface(Interface_ID) { return nullptr; }
void* Animatable::GetInterface(ULONG) { return nullptr; }

MSTR Animatable::SubAnimName(int, bool) { return MSTR(); }

AnimHandle Animatable::GetHandleByAnim(Animatable* anim)
{
    if (anim == nullptr) {
        // 0 is never issued, since counting starts at 1, so it can stand for no object.
        return 0;
    }
    HandleTable& t = table();
    std::lock_guard lock(t.mutex);
    auto found = t.byAnim.find(anim);
    if (found != t.byAnim.end()) {
        return found->second;
    }
    AnimHandle handle = t.next++;
    t.byAnim.emplace(anim, handle);
    t.byHandle.emplace(handle, anim);
    return handle;
}

Animatable* Animatable::GetAnimByHandle(AnimHandle handle)
{
    HandleTable& t = table();
    // The lock covers the lookup alone; it does not keep the returned object alive.
    std::lock_guard lock(t.mutex);
    auto found = t.byHandle.find(handle);
    return found != t.byHandle.end() ? found->second : nullptr;
}
