/*
 * Wraps the JSON library so that its exceptions become a false result, which lets callers treat
 * malformed text and wrongly typed values alike.
 */
#include "connector/framework/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace Quintaria::Connector::Framework::Details {

std::string writeCompactJson(const Json::Value& json)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, json);
}

bool readJson(const std::string& text, Json::Value& json)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Malformed text makes parse return false, but nesting beyond the reader's depth limit throws,
    // so both cases need handling.
    try {
        return reader->parse(text.data(), text.data() + text.size(), &json, &errors);
    } catch (const Json::Exception&) {
        return false;
    }
}

// Other exceptions, such as a failed allocation, still pass through to the caller.
bool readWithoutThrowing(const std::function<void()>& read)
{
    try {
        read();
        return true;
    } catch (const Json::Exception&) {
        return false;
    }
}

} // namespace Quintaria::Connector::Framework::Details
