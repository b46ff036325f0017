// The object through which the connector component reaches the
// framework's operations; its member functions only forward.
#pragma once

#include "connector/qt/connector_application.h"

#include <windows.h>

#include <QObject>

#include <cstdint>
#include <string>

namespace Quintaria::Connector::Qt {

class ConnectorModule : public QObject {
    Q_OBJECT
public:
    // Binds the framework to the connector library `library` (null: every
    // library call answers failure), then initialises it with `name` as
    // display name and id name.
    bool init(const std::string& name, HMODULE library);
    bool openDefaultTcp(std::uint32_t* context);
    bool broadcastTcp();
    // Registers the framework application the object owns (null when it is
    // not attached, which the framework refuses).
    bool registerApplication(ConnectorApplication* application);
    bool shutdown();
};

} // namespace Quintaria::Connector::Qt
