// The application that receives what peers hand over: packages and presets
// by path, asset records, package updates. Its three handlers are filled in
// by the Qt layer before it is registered.
#pragma once

#include "connector/framework/application.h"

namespace Quintaria::Connector::Framework {

class Export : public Application {
public:
    // Entries, in order: LoadQntar with the load-package handler, LoadAsset
    // with the load-asset handler, UpdateQntar with the update-package
    // handler; each list holds its one handler even when it is null.
    void onInitialize() override;
    // LoadQntar, UpdateQntar, LoadAsset.
    std::vector<MessageType> features() const override;

    MessageHandler loadQntarHandler = nullptr;
    MessageHandler loadAssetHandler = nullptr;
    MessageHandler updateQntarHandler = nullptr;
};

} // namespace Quintaria::Connector::Framework
