// The description of a file a peer hands over: its path, name, uuid, type
// and whether the receiver takes ownership of it.
#pragma once

#include <json/value.h>

#include <string>

namespace Quintaria::Connector::Framework::Details {

class send_to_schema {
public:
    virtual ~send_to_schema() = default;

    // Sets "path", "name", "uuid", "type" and "takeOwnership".
    virtual void toJson(Json::Value& json) const;
    // Reads the five keys, each missing one as its default ("" or false). A
    // value of the wrong kind (a root that is not an object, a text key
    // holding an object or an array, "takeOwnership" holding a text) drops
    // the whole record: false, and nothing changes.
    virtual bool fromJson(const Json::Value& json);
    // Reads a JSON text; false (nothing changes) when it does not parse or
    // fromJson refuses it.
    virtual bool parse(const std::string& text);
    // The part of the path after its last "."; the whole path without a ".".
    virtual std::string extension() const;
    // extension() equals the text, case-sensitively.
    virtual bool hasExtension(const std::string& extension) const;
    // Compact JSON: no spaces or line breaks, members in key order.
    std::string toString() const;

    bool takeOwnership = false;
    std::string path;
    std::string name;
    std::string uuid;
    std::string type;
};

} // namespace Quintaria::Connector::Framework::Details
