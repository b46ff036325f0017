// The live link's JSON text: jsoncpp's reader and writer at their default
// settings, the writer without indentation.
#pragma once

#include <json/value.h>

#include <functional>
#include <string>

namespace Quintaria::Connector::Framework::Details {

// Compact JSON: no spaces or line breaks, object members in key order.
std::string writeCompactJson(const Json::Value& json);
// Parses the whole text; false when it does not parse (the error text is
// dropped).
bool readJson(const std::string& text, Json::Value& json);
// Runs a reader of a JSON value; jsoncpp's exception for a value of the
// wrong kind becomes false.
bool readWithoutThrowing(const std::function<void()>& read);

} // namespace Quintaria::Connector::Framework::Details
