/*
 * Defines both members where Framework::Application is complete, which deleting the owned
 * application requires.
 */
#include "connector/qt/connector_application.h"

#include "connector/framework/application.h"

namespace Quintaria::Connector::Qt {

ConnectorApplication::ConnectorApplication() = default;
ConnectorApplication::~ConnectorApplication() = default;

} // namespace Quintaria::Connector::Qt
