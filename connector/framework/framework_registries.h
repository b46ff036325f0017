// The connector framework's process-wide state: the state word, the
// registered applications, the announced features, the two names and the
// handler registry. One object, defined among the static objects of the
// program that uses the framework (the plug-in keeps it last among its
// statics), so it lives from load to unload.
//
// The library's thread reads the registry, the names and the feature list
// (through the callback and the schema reply) while the main thread may
// change them (shutdown erases the registry before the library stops), so
// one lock guards all three. The state word orders the main thread's
// operations among themselves; the application set is the main thread's.
#pragma once

#include "connector/framework/application.h"
#include "connector/framework/message_type.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quintaria::Connector::Framework::Details {

struct FrameworkRegistries {
    std::atomic<std::uint64_t> state {0}; // ConnectorState::Idle
    std::set<Application*> applications;
    std::mutex lock;
    std::vector<std::string> availableFeatures;
    std::string displayName;
    std::string idName;
    std::map<MessageType, MessageHandlerList> handlers;
};

extern FrameworkRegistries theFrameworkRegistries;

} // namespace Quintaria::Connector::Framework::Details
