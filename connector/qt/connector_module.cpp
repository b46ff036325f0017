/*
 * Passes the Qt component's calls to the framework functions, adding only a state check before
 * binding and the unwrapping of Qt objects.
 */
#include "connector/qt/connector_module.h"

#include "connector/framework/connector_library.h"
#include "connector/framework/framework.h"

namespace Quintaria::Connector::Qt {

bool ConnectorModule::init(const std::string& name, HMODULE library)
{
    // The library is bound only while nothing runs on it.
    if (Framework::state() == Framework::ConnectorState::Idle) {
        Framework::bindLibrary(library);
    }
    // Runs in every state; when the framework is not idle, the earlier binding stays and the
    // library argument is ignored.
    return Framework::init(name);
}

bool ConnectorModule::openDefaultTcp(std::uint32_t* context) { return Framework::openDefaultTcp(context); }

bool ConnectorModule::broadcastTcp() { return Framework::broadcastTcp(); }

bool ConnectorModule::registerApplication(ConnectorApplication* application)
{
    // A null object and an unattached one both arrive as null.
    return Framework::registerApplication(application != nullptr ? application->application() : nullptr);
}

bool ConnectorModule::shutdown() { return Framework::shutdown(); }

} // namespace Quintaria::Connector::Qt
