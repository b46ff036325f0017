/*
 * Puts an application's entries into the shared handler registry at start and takes them out again
 * at shutdown.
 */
#include "connector/framework/application.h"

#include "connector/framework/framework.h"

namespace Quintaria::Connector::Framework {

Application::~Application() = default;

void Application::onInitialize()
{
    for (const HandlerEntry& entry : entries_) {
        registerMessageHandlers(entry.type, entry.handlers);
    }
}

void Application::onShutdown()
{
    for (const HandlerEntry& entry : entries_) {
        unregisterMessageHandlers(entry.type);
    }
    for (HandlerEntry& entry : entries_) {
        entry.handlers.clear();
    }
    // A derived kind appends its entries at each start, so leftovers would appear twice.
    entries_.clear();
}

} // namespace Quintaria::Connector::Framework
