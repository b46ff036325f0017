// The Qt side of the framework's System application: peers arriving and
// leaving, and their connection schemas, each as a signal with the
// connection context and the message text.
#pragma once

#include "connector/qt/connector_application.h"

namespace Quintaria::Connector::Qt {

class ConnectorSystem : public ConnectorApplication {
    Q_OBJECT
public:
    ~ConnectorSystem() override;

    void attach() override;
    void detach() override;

    static void onConnectionEstablishedMessage(std::uint32_t context, const Framework::MessageType* type,
                                               const char* text);
    static void onConnectionClosedMessage(std::uint32_t context, const Framework::MessageType* type, const char* text);
    static void onConnectionContextMessage(std::uint32_t context, const Framework::MessageType* type, const char* text);

signals:
    void recvConnectionEstablished(uint context, QString message);
    void recvConnectionClosed(uint context, QString message);
    void updateConnectionContext(uint context, QString message);
};

} // namespace Quintaria::Connector::Qt
