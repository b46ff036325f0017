// A peer's announcement, sent in reply to every new connection: its names,
// the connector library's version and the text forms of the message types
// it handles.
#pragma once

#include <json/value.h>

#include <string>
#include <vector>

namespace Quintaria::Connector::Framework::Details {

class connection_schema {
public:
    virtual ~connection_schema() = default;

    // Sets "display_name", "id_name", "connector_version" and
    // "available_features" (null when the list is empty).
    virtual void toJson(Json::Value& json) const;
    // Reads the four keys, each missing one as its default ("" or an empty
    // list; a non-array list reads as empty). A value of the wrong kind (a
    // root that is not an object, a text key holding an object or an array,
    // a list element that is no text) drops the whole record: false, and
    // nothing changes.
    virtual bool fromJson(const Json::Value& json);
    // Reads a JSON text; false (nothing changes) when it does not parse or
    // fromJson refuses it.
    virtual bool parse(const std::string& text);
    // Compact JSON: no spaces or line breaks, members in key order.
    std::string toString() const;

    std::string display_name;
    std::string id_name;
    std::string connector_version;
    std::vector<std::string> available_features;
};

} // namespace Quintaria::Connector::Framework::Details
