// The connector component's inner object: the Qt connector layer's objects
// and the endpoint's context, and the slots that receive the link's
// messages queued on the main thread.
#pragma once

#include "connector/component/connector_component.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace Quintaria::Connector::Qt {
class ConnectorExport;
class ConnectorModule;
class ConnectorSystem;
} // namespace Quintaria::Connector::Qt

namespace Zel::Max::Connector {

class Component::Impl : public QObject {
    Q_OBJECT
public:
    explicit Impl(HMODULE library);
    ~Impl() override;

    bool start();
    bool stop();

public slots:
    void onApplicationQuit();
    void onRecvLoadQntar(uint context, QString message);
    void onRecvLoadAsset(uint context, QString message);
    void onRecvConnectionEstablished(uint context, QString message);
    void onRecvConnectionClosed(uint context, QString message);

private:
    std::unique_ptr<Quintaria::Connector::Qt::ConnectorModule> module_;
    std::unique_ptr<Quintaria::Connector::Qt::ConnectorExport> export_;
    std::unique_ptr<Quintaria::Connector::Qt::ConnectorSystem> system_;
    std::uint32_t context_ = 0;
    // Set by stop: messages queued before the detach are dropped.
    bool stopped_ = false;
};

} // namespace Zel::Max::Connector
