// The application that follows the connections: every new peer first gets
// this peer's connection schema, then the connection-established handler
// runs; peers leaving and their schemas reach the other two handlers.
#pragma once

#include "connector/framework/application.h"

namespace Quintaria::Connector::Framework {

class System : public Application {
public:
    // Entries, in order: ConnectionEstablished with replyConnectionSchema and
    // the connection-established handler; ConnectionClosed with the
    // connection-closed handler; ConnectionContext with the
    // connection-context handler.
    void onInitialize() override;
    // ConnectionEstablished, ConnectionClosed (the context type is handled
    // but not announced).
    std::vector<MessageType> features() const override;

    // Writes this peer's connection schema to `context` with the
    // ConnectionContext type; type and text are not read.
    static void replyConnectionSchema(std::uint32_t context, const MessageType* type, const char* text);

    MessageHandler connectionEstablishedHandler = nullptr;
    MessageHandler connectionClosedHandler = nullptr;
    MessageHandler connectionContextHandler = nullptr;
};

} // namespace Quintaria::Connector::Framework
