// The stand-in connector library "quintaria_connector.dll": the seven
// functions the plug-in uses, the six it does not (they answer failure),
// and the test controls. There is no transport: the peers are played by a
// test through the controls. `quintaria_connector_init` starts one delivery
// thread that hands queued messages to the installed callback in arrival
// order; `quintaria_connector_shutdown` joins it, after which nothing is
// delivered.
#include "connector/framework/connector_library.h"
#include "connector/framework/message_type.h"
#include "platform/connector/stand_in_connector_controls.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

namespace Fw = Quintaria::Connector::Framework;

// Owns copies of the type bytes and the text, so the buffers passed to the controls may go as soon
// as the message is queued.
struct QueuedMessage {
    std::uint32_t context;
    std::array<std::uint8_t, 16> type;
    std::string text;
};

// Same layout as a queued message, but kept for reading back: records stay until a reset, even
// across a shutdown and a new init.
struct Sent {
    std::uint32_t context;
    std::array<std::uint8_t, 16> type;
    std::string text;
};

class Library {
public:
    static Library& get()
    {
        static Library library;
        return library;
    }

    // A std::thread destroyed while still joinable ends the process, so a library left running at
    // exit is stopped here.
    ~Library() { stopThread(); }

    int init(const char* idName)
    {
        std::unique_lock lock(mutex_);
        // A second init without a shutdown is refused; assigning over a running thread_ would
        // terminate the process.
        if (failInit_ || running_) {
            logLocked(std::string("init ") + (idName ? idName : "") + " failed");
            return 1;
        }
        logLocked(std::string("init ") + (idName ? idName : ""));
        running_ = true;
        // An earlier stopThread leaves this flag set, and it must be cleared before the thread
        // starts or the loop would return at once. The new thread then blocks on the mutex until
        // init returns.
        stopping_ = false;
        thread_ = std::thread([this] { deliverLoop(); });
        return 0;
    }

    // Accepted in any state, also before init. Stopping clears the callback, so it has to be
    // installed again after each shutdown; a null one makes the loop drop messages.
    int addTrampoline(Fw::LibraryMessageCallback callback)
    {
        std::lock_guard lock(mutex_);
        logLocked("add_trampoline");
        callback_ = callback;
        return 0;
    }

    int openDefaultTcp(std::uint32_t* context)
    {
        std::lock_guard lock(mutex_);
        if (failOpen_ || !running_ || context == nullptr) {
            logLocked("open_default_tcp failed");
            return 1;
        }
        logLocked("open_default_tcp");
        // Endpoint and peers draw from the same counter: after a reset the first open gets 1 and
        // the first peer 2. A shutdown does not rewind it, so contexts are not reused by the next
        // run until a reset.
        endpoint_ = nextContext_++;
        *context = endpoint_;
        return 0;
    }

    int broadcastTcp()
    {
        std::lock_guard lock(mutex_);
        // Contexts start at 1, so 0 means that nothing was opened since the last stop. This
        // enforces the order init, open, broadcast.
        if (failBroadcast_ || endpoint_ == 0) {
            logLocked("broadcast_tcp failed");
            return 1;
        }
        logLocked("broadcast_tcp");
        visible_ = true;
        return 0;
    }

    // Records the message without checking that the context is known or the library is running. A
    // null type is stored as sixteen zero bytes and a null text as an empty string.
    int writeMessage(std::uint32_t context, const void* type, const char* text)
    {
        std::lock_guard lock(mutex_);
        logLocked("write_message " + std::to_string(context));
        Sent sent {context, {}, text != nullptr ? text : ""};
        if (type != nullptr) {
            std::memcpy(sent.type.data(), type, sent.type.size());
        }
        sent_.push_back(std::move(sent));
        return 0;
    }

    const char* version()
    {
        std::lock_guard lock(mutex_);
        logLocked("version");
        return "2.3.1-standin";
    }

    int shutdown()
    {
        {
            // The inner scope releases the mutex before stopThread locks it again. A refused
            // shutdown returns before any state has changed.
            std::lock_guard lock(mutex_);
            if (failShutdown_ || !running_) {
                logLocked("shutdown failed");
                return 1;
            }
            logLocked("shutdown");
        }
        stopThread();
        return 0;
    }

    // Controls.

    void reset()
    {
        // Stopping comes first: it joins the delivery thread, so no callback is still running when
        // the records go, and the "dropped" lines it logs are cleared with the rest.
        stopThread();
        std::lock_guard lock(mutex_);
        queue_.clear();
        sent_.clear();
        log_.clear();
        peers_.clear();
        failInit_ = failOpen_ = failBroadcast_ = failShutdown_ = false;
        nextContext_ = 1;
    }

    std::uint32_t connectPeer(const char* name)
    {
        std::lock_guard lock(mutex_);
        // Visibility implies a running library, because only a broadcast on an open endpoint sets
        // it and stopping clears it.
        if (!visible_ || name == nullptr) {
            return 0;
        }
        std::uint32_t context = nextContext_++;
        // Connecting a name again replaces its context, so a later disconnect by that name closes
        // the newer one.
        peers_[name] = context;
        queueLocked(context, Fw::ConnectionEstablishedMessageType.bytes(), name);
        return context;
    }

    bool disconnectPeer(const char* name)
    {
        std::lock_guard lock(mutex_);
        // A null name is handled like an unknown one. Peers survive a shutdown, so one may still
        // leave afterwards; its closing message is then logged as dropped.
        auto found = name != nullptr ? peers_.find(name) : peers_.end();
        if (found == peers_.end()) {
            return false;
        }
        // Queued before the erase, which would invalidate the iterator holding the context.
        queueLocked(found->second, Fw::ConnectionClosedMessageType.bytes(), name);
        peers_.erase(found);
        return true;
    }

    // The context is not compared with the connected peers, so a test can also send from an
    // unknown one. The type must point to 16 readable bytes.
    void deliver(std::uint32_t context, const std::uint8_t type[16], const char* text)
    {
        std::array<std::uint8_t, 16> bytes {};
        std::memcpy(bytes.data(), type, bytes.size());
        std::lock_guard lock(mutex_);
        queueLocked(context, bytes, text != nullptr ? text : "");
    }

    bool waitUntilIdle(std::uint32_t timeoutMs)
    {
        std::unique_lock lock(mutex_);
        // An empty queue is not enough, since the loop removes a message before calling back;
        // delivering_ covers that gap. The result is the condition's value at the end of the wait,
        // so a timeout of 0 merely polls.
        return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return queue_.empty() && !delivering_; });
    }

    std::uint64_t sentCount()
    {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }

    bool sent(std::uint64_t index, StandInConnector::SentMessage* out)
    {
        std::lock_guard lock(mutex_);
        if (index >= sent_.size() || out == nullptr) {
            return false;
        }
        const Sent& sent = sent_[index];
        out->context = sent.context;
        std::memcpy(out->type, sent.type.data(), sizeof out->type);
        // Points into the stored record rather than a copy. Appending to a deque does not move its
        // elements, so later writes leave the pointer valid.
        out->text = sent.text.c_str();
        return true;
    }

    std::uint64_t logSize()
    {
        std::lock_guard lock(mutex_);
        return log_.size();
    }

    const char* logLine(std::uint64_t index)
    {
        std::lock_guard lock(mutex_);
        return index < log_.size() ? log_[index].c_str() : "";
    }

    // Takes a pointer to member so that one locked setter serves the four failure switches.
    void setFailure(bool Library::*flag, bool fail)
    {
        std::lock_guard lock(mutex_);
        this->*flag = fail;
    }

    bool failInit_ = false;
    bool failOpen_ = false;
    bool failBroadcast_ = false;
    bool failShutdown_ = false;

private:
    // A deque keeps the addresses of earlier lines while later ones are
    // added, so a line handed out stays valid until the next reset.
    void logLocked(std::string line) { log_.push_back(std::move(line)); }

    // Without a running thread nobody would empty the queue, so the message is logged as dropped
    // instead of being kept for the next init.
    void queueLocked(std::uint32_t context, const std::array<std::uint8_t, 16>& type, std::string text)
    {
        if (!running_) {
            logLocked("dropped " + std::to_string(context));
            return;
        }
        queue_.push_back({context, type, std::move(text)});
        wake_.notify_all();
    }

    void deliverLoop()
    {
        std::unique_lock lock(mutex_);
        while (true) {
            // The condition is tested before sleeping, so a message queued before the thread got
            // here is not missed. Stopping wins over waiting messages, which stopThread has
            // already logged and removed.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            QueuedMessage message = std::move(queue_.front());
            queue_.pop_front();
            // Copied under the lock, because another thread may replace or clear callback_ while
            // the call runs.
            Fw::LibraryMessageCallback callback = callback_;
            if (callback == nullptr) {
                logLocked("dropped " + std::to_string(message.context));
                // Dropping may have emptied the queue, which a waiter must learn although nothing
                // was delivered.
                idle_.notify_all();
                continue;
            }
            // Set before the mutex is released; otherwise a waiter could see the empty queue and
            // report idle while the callback is about to run.
            delivering_ = true;
            // Released so that the callback can call back into the library, for example to write a
            // reply, without deadlocking. The local message keeps type and text alive during the
            // call.
            lock.unlock();
            callback(message.context, message.type.data(), message.text.c_str());
            lock.lock();
            delivering_ = false;
            idle_.notify_all();
        }
    }

    // Ends the delivery thread; what is still queued is dropped.
    void stopThread()
    {
        // Taking the thread out under the lock leaves thread_ empty, so a repeated stop finds
        // nothing to join. The join happens after unlocking, because the loop needs the mutex to
        // see stopping_ and return. It must run on a thread other than the delivery thread, as a
        // thread cannot join itself.
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            running_ = false;
            visible_ = false;
            endpoint_ = 0;
            callback_ = nullptr;
            for (const QueuedMessage& message : queue_) {
                logLocked("dropped " + std::to_string(message.context));
            }
            queue_.clear();
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
        std::lock_guard lock(mutex_);
        delivering_ = false;
        // Wakes those in waitUntilIdle: the queue was emptied here, without the loop announcing
        // it.
        idle_.notify_all();
    }

    std::mutex mutex_;
    // Signals the delivery thread about new messages or a stop; idle_ signals the opposite way, to
    // waiting tests.
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    bool visible_ = false;
    bool delivering_ = false;
    std::uint32_t endpoint_ = 0;
    std::uint32_t nextContext_ = 1;
    Fw::LibraryMessageCallback callback_ = nullptr;
    std::deque<QueuedMessage> queue_;
    std::deque<Sent> sent_;
    std::deque<std::string> log_;
    std::map<std::string, std::uint32_t> peers_;
};

Library& library() { return Library::get(); }

// The exports below must keep the signatures the plug-in resolves them with.
template <typename Fn, typename Expected>
constexpr bool sameSignature = std::is_same_v<Fn, Expected>;

} // namespace

extern "C" {

int quintaria_connector_init(const char* idName) { return library().init(idName); }
int quintaria_connector_add_trampoline(Fw::LibraryMessageCallback callback)
{
    return library().addTrampoline(callback);
}
int quintaria_connector_open_default_tcp(std::uint32_t* context) { return library().openDefaultTcp(context); }
int quintaria_connector_broadcast_tcp() { return library().broadcastTcp(); }
int quintaria_connector_write_message(std::uint32_t context, const void* messageType, const char* text)
{
    return library().writeMessage(context, messageType, text);
}
const char* quintaria_connector_version() { return library().version(); }
int quintaria_connector_shutdown() { return library().shutdown(); }

// Exported by the library but not used by the plug-in: every one answers
// failure.
int quintaria_connector_open_default(std::uint32_t*) { return 1; }
int quintaria_connector_open_default_unix(std::uint32_t*) { return 1; }
int quintaria_connector_open_tcp(const char*, std::uint16_t, std::uint32_t*) { return 1; }
int quintaria_connector_connect_tcp(const char*, std::uint16_t, std::uint32_t*) { return 1; }
int quintaria_connector_broadcast_default() { return 1; }
int quintaria_connector_broadcast_unix() { return 1; }

const StandInConnector::Controls* standInConnectorControls()
{
    // The initialisers fill Controls by position, so their order must match its members. The four
    // failure switches share one type, and swapping them would still compile. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    static const StandInConnector::Controls controls {
        [] { library().reset(); },
        [](const char* name) { return library().connectPeer(name); },
        [](const char* name) { return library().disconnectPeer(name); },
        [](std::uint32_t context, const std::uint8_t type[16], const char* text) {
            library().deliver(context, type, text);
        },
        [](std::uint32_t timeoutMs) { return library().waitUntilIdle(timeoutMs); },
        [] { return library().sentCount(); },
        [](std::uint64_t index, StandInConnector::SentMessage* out) { return library().sent(index, out); },
        [] { return library().logSize(); },
        [](std::uint64_t index) { return library().logLine(index); },
        [](bool fail) { library().setFailure(&Library::failInit_, fail); },
        [](bool fail) { library().setFailure(&Library::failOpen_, fail); },
        [](bool fail) { library().setFailure(&Library::failBroadcast_, fail); },
        [](bool fail) { library().setFailure(&Library::failShutdown_, fail); },
    };
    return &controls;
}

} // extern "C"

// Callers resolve these exports by name at run time, where a changed parameter would go unnoticed;
// these checks turn it into a build error.
static_assert(sameSignature<decltype(&quintaria_connector_init), Fw::LibraryInitFn>);
static_assert(sameSignature<decltype(&quintaria_connector_add_trampoline), Fw::LibraryAddTrampolineFn>);
static_assert(sameSignature<decltype(&quintaria_connector_open_default_tcp), Fw::LibraryOpenDefaultTcpFn>);
static_assert(sameSignature<decltype(&quintaria_connector_broadcast_tcp), Fw::LibraryBroadcastTcpFn>);
static_assert(sameSignature<decltype(&quintaria_connector_write_message), Fw::LibraryWriteMessageFn>);
static_assert(sameSignature<decltype(&quintaria_connector_version), Fw::LibraryVersionFn>);
static_assert(sameSignature<decltype(&quintaria_connector_shutdown), Fw::LibraryShutdownFn>);
