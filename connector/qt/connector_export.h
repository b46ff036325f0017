// The Qt side of the framework's Export application: packages and presets
// by path, asset records and package updates, each as a signal with the
// connection context and the message text.
#pragma once

#include "connector/qt/connector_application.h"

namespace Quintaria::Connector::Qt {

class ConnectorExport : public ConnectorApplication {
    Q_OBJECT
public:
    ~ConnectorExport() override;

    void attach() override;
    void detach() override;

    // The handlers put into the Export application; each emits its signal on
    // the instance.
    static void onLoadQntarMessage(std::uint32_t context, const Framework::MessageType* type, const char* text);
    static void onLoadAssetMessage(std::uint32_t context, const Framework::MessageType* type, const char* text);
    static void onUpdateQntarMessage(std::uint32_t context, const Framework::MessageType* type, const char* text);

signals:
    void recvLoadQntar(uint context, QString message);
    void recvLoadAsset(uint context, QString message);
    void recvUpdateQntar(uint context, QString message);
};

} // namespace Quintaria::Connector::Qt
