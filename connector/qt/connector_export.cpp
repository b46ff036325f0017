/*
 * Ties one Qt object at a time to a framework Export application. Attaching claims the shared slot
 * and fills in the static handlers, which then emit through that slot until detaching empties it.
 */
#include "connector/qt/connector_export.h"

#include "connector/framework/export.h"
#include "connector/qt/instance_slot.h"

namespace Quintaria::Connector::Qt {
namespace {

InstanceSlot<ConnectorExport> exportInstance;

} // namespace

// Detaches while the object is still a ConnectorExport, before its base destructor would destroy
// the application.
ConnectorExport::~ConnectorExport() { detach(); }

void ConnectorExport::attach()
{
    // Also fails when this object is already the instance, so a repeated attach keeps the existing
    // application.
    if (!exportInstance.claim(this)) {
        return;
    }
    auto application = std::make_unique<Framework::Export>();
    application->loadQntarHandler = &ConnectorExport::onLoadQntarMessage;
    application->loadAssetHandler = &ConnectorExport::onLoadAssetMessage;
    application->updateQntarHandler = &ConnectorExport::onUpdateQntarMessage;
    application_ = std::move(application);
}

void ConnectorExport::detach()
{
    if (!exportInstance.holds(this)) {
        return;
    }
    // The application goes first; the slot is released last, under its lock, which waits for a
    // handler still emitting.
    application_.reset();
    exportInstance.release(this);
}

void ConnectorExport::onLoadQntarMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    exportInstance.emitOnInstance(&ConnectorExport::recvLoadQntar, context, text);
}

void ConnectorExport::onLoadAssetMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    exportInstance.emitOnInstance(&ConnectorExport::recvLoadAsset, context, text);
}

void ConnectorExport::onUpdateQntarMessage(std::uint32_t context, const Framework::MessageType*, const char* text)
{
    exportInstance.emitOnInstance(&ConnectorExport::recvUpdateQntar, context, text);
}

} // namespace Quintaria::Connector::Qt
