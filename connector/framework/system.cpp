/*
 * Connects the three connection message types to their handlers and answers each established
 * connection with this peer's schema.
 */
#include "connector/framework/system.h"

#include "connector/framework/connector_library.h"
#include "connector/framework/framework.h"

namespace Quintaria::Connector::Framework {

void System::onInitialize()
{
    // The handler fields are read here, so they must be set before this runs; the schema reply is
    // listed ahead of the handler.
    entries_.push_back({ConnectionEstablishedMessageType, {&System::replyConnectionSchema, connectionEstablishedHandler}});
    entries_.push_back({ConnectionClosedMessageType, {connectionClosedHandler}});
    entries_.push_back({ConnectionContextMessageType, {connectionContextHandler}});
    Application::onInitialize();
}

std::vector<MessageType> System::features() const
{
    return {ConnectionEstablishedMessageType, ConnectionClosedMessageType};
}

void System::replyConnectionSchema(std::uint32_t context, const MessageType*, const char*)
{
    std::string schema = makeConnectionSchema();
    // Kept in a local so that the pointer passed to writeMessage stays valid during the call.
    auto type = ConnectionContextMessageType.bytes();
    Library::writeMessage(context, type.data(), schema.c_str());
}

} // namespace Quintaria::Connector::Framework
