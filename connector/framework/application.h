// A framework application: an ordered list of handler entries (a message
// type and the handlers it calls), filled by the application's kind and
// registered with the handler registry when the framework initialises.
// The framework does not own applications; the Qt layer does.
#pragma once

#include "connector/framework/message_type.h"

#include <cstdint>
#include <vector>

namespace Quintaria::Connector::Framework {

// Called on the connector library's thread with (connection context, the
// message's type, its NUL-terminated UTF-8 text).
using MessageHandler = void (*)(std::uint32_t context, const MessageType* type, const char* text);
// Null entries are allowed and skipped.
using MessageHandlerList = std::vector<MessageHandler>;

struct HandlerEntry {
    MessageType type;
    MessageHandlerList handlers;
};

class Application {
public:
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    virtual ~Application();

    // Registers a copy of every entry's handler list under its type; a type
    // already registered keeps its first list. The kinds build their entries
    // first, then call this.
    virtual void onInitialize();
    // After the library started.
    virtual void onInitialized() {}
    // Unregisters every entry's type, then empties the handler lists and
    // the entry list.
    virtual void onShutdown();
    // After the library stopped.
    virtual void onShutdownComplete() {}
    // The message types announced to peers, in order.
    virtual std::vector<MessageType> features() const = 0;

    const std::vector<HandlerEntry>& entries() const { return entries_; }

protected:
    std::vector<HandlerEntry> entries_;
};

} // namespace Quintaria::Connector::Framework
