// The connector framework's process-wide operations over the outside
// library: initialisation and shutdown ordered by one state word, the
// registration of applications, the handler registry and the one callback
// the library calls for every incoming message. Everything but the
// callback (and the handlers and schema reply it runs) is called on the
// host's main thread.
#pragma once

#include "connector/framework/application.h"

#include <cstdint>
#include <string>

namespace Quintaria::Connector::Framework {

enum class ConnectorState : std::uint64_t {
    Idle = 0,
    Initializing = 1,
    Running = 2,
    ShuttingDown = 3,
    Registering = 4,
};

// Copies both names (even when refused), initialises the registered
// applications, starts the library and installs messageTrampoline. False
// when the state was not Idle, or when the library did not start (the state
// then stays Initializing).
bool init(const std::string& displayName, const std::string& idName);
bool init(const std::string& name);
// Shuts the applications down and stops the library. False when not
// Running, or when the library did not stop (the state then stays
// ShuttingDown); on success the application set and the feature list are
// emptied.
bool shutdown();
// Only while Idle; false for null or an application already registered.
// Appends the text forms of its features to the available-features list.
bool registerApplication(Application* application);
// Opens the library's default TCP endpoint; the library writes its context.
bool openDefaultTcp(std::uint32_t* context);
// Makes the endpoint visible to peers.
bool broadcastTcp();
// This peer's connection_schema as compact JSON.
std::string makeConnectionSchema();

ConnectorState state();

// The handler registry. A type keeps the first list registered under it.
bool registerMessageHandlers(const MessageType& type, MessageHandlerList handlers);
// A copy of the list stored for the type; empty for an unknown type.
MessageHandlerList findMessageHandlers(const MessageType& type);
bool unregisterMessageHandlers(const MessageType& type);

// The library's callback: calls every non-null handler registered for the
// type, in order, on a copy of the list taken under the registry's lock.
void messageTrampoline(std::uint32_t context, const MessageType* type, const char* text);

namespace Details {
// Back to the state at library load: Idle, no applications, features,
// names or handlers. A failed library init or shutdown otherwise leaves the
// state for the rest of the process; tests use this between cases.
void resetFrameworkState();
} // namespace Details

} // namespace Quintaria::Connector::Framework
