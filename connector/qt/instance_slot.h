// The process-wide instance pointer of one Qt connector class, with the
// lock that separates emission on the library's thread from detaching on
// the main thread: a handler holds the lock from reading the pointer until
// its signal is emitted, and giving the instance up takes the lock, so once
// `release` returns no handler uses the object and it may be deleted.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quintaria::Connector::Qt {

template <typename T>
class InstanceSlot {
public:
    // Makes `object` the instance when there is none; true when it is now.
    bool claim(T* object)
    {
        std::lock_guard lock(use_);
        T* expected = nullptr;
        return instance_.compare_exchange_strong(expected, object);
    }

    bool holds(const T* object) const { return instance_.load() == object; }

    // Gives the instance up when `object` holds it.
    void release(T* object)
    {
        std::lock_guard lock(use_);
        T* expected = object;
        instance_.compare_exchange_strong(expected, nullptr);
    }

    // Emits `signal` on the instance with the context and the text read as
    // UTF-8 (invalid sequences replaced); nothing when there is no instance.
    void emitOnInstance(void (T::*signal)(uint, QString), std::uint32_t context, const char* text)
    {
        std::lock_guard lock(use_);
        if (T* object = instance_.load()) {
            (object->*signal)(context, QString::fromUtf8(text != nullptr ? text : ""));
        }
    }

private:
    std::mutex use_;
    std::atomic<T*> instance_ {nullptr};
};

} // namespace Quintaria::Connector::Qt
