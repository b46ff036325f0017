/*
 * Ties three message types to the handlers set in the public fields, which are copied at start, so
 * later changes to the fields have no effect until the next start.
 */
#include "connector/framework/export.h"

namespace Quintaria::Connector::Framework {

void Export::onInitialize()
{
    entries_.push_back({LoadQntarMessageType, {loadQntarHandler}});
    entries_.push_back({LoadAssetMessageType, {loadAssetHandler}});
    entries_.push_back({UpdateQntarMessageType, {updateQntarHandler}});
    Application::onInitialize();
}

std::vector<MessageType> Export::features() const
{
    return {LoadQntarMessageType, UpdateQntarMessageType, LoadAssetMessageType};
}

} // namespace Quintaria::Connector::Framework
