/*
 * Runs the connector's life cycle and routes incoming messages. Applications are registered while
 * Idle, init then lets them fill the handler registry before the library starts, and shutdown
 * undoes this in the same order: applications first, then the library. Incoming messages go from
 * libraryCallback to messageTrampoline, which looks the handlers up by type. State changes go
 * through one atomic word, while a mutex guards the names, features and handlers shared with the
 * library's thread.
 */
#include "connector/framework/framework.h"

#include "connector/framework/connection_schema.h"
#include "connector/framework/connector_library.h"
#include "connector/framework/framework_registries.h"

namespace Quintaria::Connector::Framework {
namespace {

Details::FrameworkRegistries& registries = Details::theFrameworkRegistries;

// Moves on only if the state is exactly `from`; otherwise the state stays as it is and the caller
// gives up. For example, a second init while Running expects 0, finds 2 and returns false.
bool changeState(ConnectorState from, ConnectorState to)
{
    auto expected = static_cast<std::uint64_t>(from);
    return registries.state.compare_exchange_strong(expected, static_cast<std::uint64_t>(to));
}

void setState(ConnectorState to) { registries.state.exchange(static_cast<std::uint64_t>(to)); }

// The library's callback has the library's signature; the type arrives as
// its 16 bytes.
void libraryCallback(std::uint32_t context, const void* type, const char* text)
{
    if (type == nullptr) {
        return;
    }
    // The type lives on this stack frame, so a handler that needs it after returning must copy the
    // value, not the pointer.
    MessageType messageType = MessageType::fromBytes(type);
    messageTrampoline(context, &messageType, text != nullptr ? text : "");
}

} // namespace

bool init(const std::string& displayName, const std::string& idName)
{
    {
        std::lock_guard lock(registries.lock);
        registries.displayName = displayName;
        registries.idName = idName;
    }
    if (!changeState(ConnectorState::Idle, ConnectorState::Initializing)) {
        return false;
    }
    // Handlers are registered before the library starts, so the first message already finds them.
    // The set is ordered by pointer value, so applications must not depend on the order of
    // registration.
    for (Application* application : registries.applications) {
        application->onInitialize();
    }
    if (Library::init(idName.c_str()) != 0) {
        return false;
    }
    Library::addTrampoline(&libraryCallback);
    for (Application* application : registries.applications) {
        application->onInitialized();
    }
    setState(ConnectorState::Running);
    return true;
}

bool init(const std::string& name) { return init(name, name); }

bool shutdown()
{
    if (!changeState(ConnectorState::Running, ConnectorState::ShuttingDown)) {
        return false;
    }
    // The handlers leave the registry while the library still runs; a message arriving from then
    // on finds an empty list and is dropped.
    for (Application* application : registries.applications) {
        application->onShutdown();
    }
    if (Library::shutdown() != 0) {
        return false;
    }
    for (Application* application : registries.applications) {
        application->onShutdownComplete();
    }
    setState(ConnectorState::Idle);
    // Only the pointers are dropped, nothing is deleted. Applications must be registered again
    // before the next init if they are to take part in it.
    registries.applications.clear();
    std::lock_guard lock(registries.lock);
    registries.availableFeatures.clear();
    return true;
}

bool registerApplication(Application* application)
{
    if (!changeState(ConnectorState::Idle, ConnectorState::Registering)) {
        return false;
    }
    // Null is tested before the insert, and a repeated pointer makes the insert report false, so
    // its features are not announced twice.
    bool registered = application != nullptr && registries.applications.insert(application).second;
    if (registered) {
        // The virtual call is made before the lock is taken, because the mutex is not recursive
        // and an override that used the handler registry would block on it.
        std::vector<MessageType> features = application->features();
        std::lock_guard lock(registries.lock);
        for (const MessageType& type : features) {
            registries.availableFeatures.push_back(type.text());
        }
    }
    setState(ConnectorState::Idle);
    return registered;
}

bool openDefaultTcp(std::uint32_t* context) { return Library::openDefaultTcp(context) == 0; }

bool broadcastTcp() { return Library::broadcastTcp() == 0; }

std::string makeConnectionSchema()
{
    // The shared fields are copied under the lock; asking the library for its version and building
    // the JSON happen after its release, so neither holds up other threads.
    Details::connection_schema schema;
    {
        std::lock_guard lock(registries.lock);
        schema.display_name = registries.displayName;
        schema.id_name = registries.idName;
        schema.available_features = registries.availableFeatures;
    }
    schema.connector_version = Library::version();
    return schema.toString();
}

ConnectorState state() { return static_cast<ConnectorState>(registries.state.load()); }

bool registerMessageHandlers(const MessageType& type, MessageHandlerList handlers)
{
    std::lock_guard lock(registries.lock);
    return registries.handlers.emplace(type, std::move(handlers)).second;
}

MessageHandlerList findMessageHandlers(const MessageType& type)
{
    std::lock_guard lock(registries.lock);
    auto found = registries.handlers.find(type);
    // The returned copy is made before the lock is released, so the caller can walk it while the
    // registry changes.
    return found != registries.handlers.end() ? found->second : MessageHandlerList {};
}

bool unregisterMessageHandlers(const MessageType& type)
{
    std::lock_guard lock(registries.lock);
    return registries.handlers.erase(type) > 0;
}

void messageTrampoline(std::uint32_t context, const MessageType* type, const char* text)
{
    if (type == nullptr) {
        return;
    }
    // The copy is taken under the lock and called outside it, so a handler
    // may write messages, and a list changed meanwhile does not disturb it.
    MessageHandlerList handlers = findMessageHandlers(*type);
    for (MessageHandler handler : handlers) {
        if (handler != nullptr) {
            handler(context, type, text);
        }
    }
}

namespace Details {
// Resets only the framework's own data: no application hook is called and the library is not
// stopped, so its thread should not be running.
void resetFrameworkState()
{
    setState(ConnectorState::Idle);
    registries.applications.clear();
    std::lock_guard lock(registries.lock);
    registries.availableFeatures.clear();
    registries.displayName.clear();
    registries.idName.clear();
    registries.handlers.clear();
}
} // namespace Details

} // namespace Quintaria::Connector::Framework
