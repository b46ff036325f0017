/*
 * Turns a peer's record into JSON text and back. Writing runs from toString through toJson;
 * reading runs from parse through fromJson, which collects the values in a separate record and
 * moves them into the members only after the last one was read.
 */
#include "connector/framework/connection_schema.h"

#include "connector/framework/json_text.h"

namespace Quintaria::Connector::Framework::Details {

void connection_schema::toJson(Json::Value& json) const
{
    json["display_name"] = display_name;
    json["id_name"] = id_name;
    json["connector_version"] = connector_version;
    Json::Value features; // null when there is nothing to announce
    for (const std::string& feature : available_features) {
        features.append(feature);
    }
    json["available_features"] = features;
}

bool connection_schema::fromJson(const Json::Value& json)
{
    connection_schema read;
    bool ok = readWithoutThrowing([&] {
        // asString converts a number or boolean to text, so 5 reads as "5", and null reads as "";
        // an object or array throws and ends the read.
        read.display_name = json.get("display_name", "").asString();
        read.id_name = json.get("id_name", "").asString();
        read.connector_version = json.get("connector_version", "").asString();
        // On a const value a missing key yields null instead of being inserted, so the list stays
        // empty.
        const Json::Value& features = json["available_features"];
        if (features.isArray()) {
            for (const Json::Value& feature : features) {
                read.available_features.push_back(feature.asString());
            }
        }
    });
    if (ok) {
        display_name = std::move(read.display_name);
        id_name = std::move(read.id_name);
        connector_version = std::move(read.connector_version);
        available_features = std::move(read.available_features);
    }
    return ok;
}

bool connection_schema::parse(const std::string& text)
{
    Json::Value json;
    return readJson(text, json) && fromJson(json);
}

std::string connection_schema::toString() const
{
    Json::Value json;
    toJson(json);
    return writeCompactJson(json);
}

} // namespace Quintaria::Connector::Framework::Details
