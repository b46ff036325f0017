/*
 * Publishes the framework's connection events as signals of the one attached object. The static
 * handlers carry no object pointer, so they look it up in a shared slot, which attach claims and
 * detach gives up.
 */
#include "connector/qt/connector_system.h"

#include "connector/framework/system.h"
#include "connector/qt/instance_slot.h"

namespace Quintaria::Connector::Qt {
namespace {

InstanceSlot<ConnectorSystem> systemInstance;

} // namespace

// The detach belongs in this destructor, because the static handlers could otherwise still reach
// an object that is partly destroyed.
ConnectorSystem::~ConnectorSystem() { detach(); }

void ConnectorSystem::attach()
{
    if (!systemInstance.claim(this)) {
        return;
    }
    // Created only after the claim succeeds, so an object that loses the claim owns no application
    // and application() stays null.
    auto application = std::make_unique<Framework::System>();
    application->connectionEstablishedHandler = &ConnectorSystem::onConnectionEstablishedMessage;
    application->connectionClosedHandler = &ConnectorSystem::onConnectionClosedMessage;
    application->connectionContextHandler = &ConnectorSystem::onConnectionContextMessage;
    application_ = std::move(application);
}

void ConnectorSystem::detach()
{
    // Makes detach harmless for an object that was never attached, and for the second call when
    // the destructor follows an explicit detach.
    if (!systemInstance.holds(this)) {
        return;
    }
    application_.reset();
    systemInstance.release(this);
}

void ConnectorSystem::onConnectionEstablishedMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    systemInstance.emitOnInstance(&ConnectorSystem::recvConnectionEstablished, context, text);
}

void ConnectorSystem::onConnectionClosedMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    systemInstance.emitOnInstance(&ConnectorSystem::recvConnectionClosed, context, text);
}

void ConnectorSystem::onConnectionContextMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    systemInstance.emitOnInstance(&ConnectorSystem::updateConnectionContext, context, text);
}

} // namespace Quintaria::Connector::Qt
