/*
 * Moves a file description between its fields and JSON. Text passes through parse to fromJson, and
 * toString goes back through toJson, so a derived class that overrides toJson also changes what
 * toString writes.
 */
#include "connector/framework/send_to_schema.h"

#include "connector/framework/json_text.h"

namespace Quintaria::Connector::Framework::Details {

void send_to_schema::toJson(Json::Value& json) const
{
    json["path"] = path;
    json["name"] = name;
    json["uuid"] = uuid;
    json["type"] = type;
    json["takeOwnership"] = takeOwnership;
}

bool send_to_schema::fromJson(const Json::Value& json)
{
    // Values are collected in a temporary, so a conversion that throws at a later key leaves this
    // object's fields untouched.
    send_to_schema read;
    bool ok = readWithoutThrowing([&] {
        read.path = json.get("path", "").asString();
        read.name = json.get("name", "").asString();
        read.uuid = json.get("uuid", "").asString();
        read.type = json.get("type", "").asString();
        read.takeOwnership = json.get("takeOwnership", false).asBool();
    });
    if (ok) {
        takeOwnership = read.takeOwnership;
        path = std::move(read.path);
        name = std::move(read.name);
        uuid = std::move(read.uuid);
        type = std::move(read.type);
    }
    return ok;
}

bool send_to_schema::parse(const std::string& text)
{
    Json::Value json;
    return readJson(text, json) && fromJson(json);
}

std::string send_to_schema::extension() const
{
    // The search covers the whole path, directories included: "a.b/c" gives "b/c", while "file."
    // gives an empty text.
    std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(dot + 1);
}

bool send_to_schema::hasExtension(const std::string& text) const { return extension() == text; }

std::string send_to_schema::toString() const
{
    Json::Value json;
    toJson(json);
    return writeCompactJson(json);
}

} // namespace Quintaria::Connector::Framework::Details
