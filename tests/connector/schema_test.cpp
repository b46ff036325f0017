/*
 * Checks the JSON form of two records, one describing a connection and one describing a file that
 * is sent. Writing gives compact text with the keys in alphabetical order, and parsing takes that
 * text back. The tables fix what parsing does with missing keys, values of another kind and broken
 * text, and what a refused text leaves in the record. The last test also covers how a file
 * extension is taken from the path.
 */
#include "connector/framework/connection_schema.h"
#include "connector/framework/send_to_schema.h"

#include <gtest/gtest.h>

namespace {

using namespace Quintaria::Connector::Framework::Details;

TEST(ConnectorSchema, ConnectionSchemaIsCompactInKeyOrderWithNullForNoFeatures)
{
    connection_schema schema;
    schema.display_name = "Display \"A\"";
    schema.id_name = "id";
    schema.connector_version = "1.0";
    EXPECT_EQ(schema.toString(),
              R"({"available_features":null,"connector_version":"1.0","display_name":"Display \"A\"","id_name":"id"})");
    schema.available_features = {"a", "b"};
    EXPECT_EQ(schema.toString(),
              R"({"available_features":["a","b"],"connector_version":"1.0","display_name":"Display \"A\"","id_name":"id"})");

    // Reading back the record's own output also shows that the escaped quotes in the display name
    // are undone.
    connection_schema read;
    ASSERT_TRUE(read.parse(schema.toString()));
    EXPECT_EQ(read.display_name, schema.display_name);
    EXPECT_EQ(read.available_features, schema.available_features);
}

TEST(ConnectorSchema, ConnectionSchemaReadsDefaultsAndDropsWrongKinds)
{
    struct Row {
        const char* json;
        bool accepted;
        const char* displayName;
        std::size_t features;
    };
    // Accepted text sets even the fields it doesn't mention: {} clears both start values. The
    // number 12 becomes the text "12", a string in place of the list gives no features, and true
    // inside the list counts as an element, making two. An object or list where a plain value
    // belongs refuses the text, and then both fields keep what they had.
    const Row rows[] = {
        {R"({})", true, "", 0},
        {R"({"display_name":12,"available_features":"x"})", true, "12", 0},
        {R"({"display_name":null,"available_features":["a",true]})", true, "", 2},
        {R"({"display_name":{"a":1}})", false, "kept", 1},
        {R"({"available_features":[["a"]]})", false, "kept", 1},
        {R"([1,2])", false, "kept", 1},
        {R"("text")", false, "kept", 1},
        {R"({"display_name":)", false, "kept", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        connection_schema schema;
        // These start values differ from the defaults, so each row shows whether parse reset the
        // fields or left them alone.
        schema.display_name = "kept";
        schema.available_features = {"f"};
        EXPECT_EQ(schema.parse(row.json), row.accepted);
        EXPECT_EQ(schema.display_name, row.displayName);
        EXPECT_EQ(schema.available_features.size(), row.features);
    }
}

TEST(ConnectorSchema, SendToSchemaReadsItsKeysWithDefaultsAndDropsWrongKinds)
{
    struct Row {
        const char* json;
        bool accepted;
        const char* path;
        const char* name;
        bool takeOwnership;
    };
    // Numbers convert: 3.5 becomes the path "3.5" and 1 reads as true, but the string "yes" is no
    // truth value and refuses the text. In that row the path "p" is valid and still must not be
    // stored, so a refusal leaves no half-filled record.
    const Row rows[] = {
        {R"({"path":"C:\\a\\b.qntar","name":"b","uuid":"u","type":"t","takeOwnership":true})", true, "C:\\a\\b.qntar",
         "b", true},
        {R"({"name":"only"})", true, "", "only", false},
        {R"({"path":3.5,"takeOwnership":1})", true, "3.5", "", true},
        {R"({"path":["x"]})", false, "", "", false},
        {R"({"path":{"x":1}})", false, "", "", false},
        {R"({"path":"p","takeOwnership":"yes"})", false, "", "", false},
        {R"(["path"])", false, "", "", false},
        {R"(42)", false, "", "", false},
        {R"({"path":"p")", false, "", "", false},
        {"", false, "", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        send_to_schema record;
        EXPECT_EQ(record.parse(row.json), row.accepted);
        EXPECT_EQ(record.path, row.path);
        EXPECT_EQ(record.name, row.name);
        EXPECT_EQ(record.takeOwnership, row.takeOwnership);
    }
}

TEST(ConnectorSchema, SendToSchemaRoundTripAndExtension)
{
    send_to_schema record;
    record.path = "D:\\pkg.v2\\wood.qntar";
    record.name = "wood";
    record.takeOwnership = true;
    // "type" and "uuid" were not set, yet they are written as empty strings rather than left out.
    EXPECT_EQ(record.toString(),
              R"({"name":"wood","path":"D:\\pkg.v2\\wood.qntar","takeOwnership":true,"type":"","uuid":""})");
    send_to_schema read;
    ASSERT_TRUE(read.parse(record.toString()));
    EXPECT_EQ(read.path, record.path);
    EXPECT_TRUE(read.takeOwnership);

    // The extension is whatever follows the last '.' of the whole path, not of the leaf:
    // "D:\pkg.v2\wood" gives "v2\wood". Without a dot the whole path comes back, and a dot at the
    // end gives an empty string.
    const std::pair<const char*, const char*> extensions[] = {
        {"D:\\pkg.v2\\wood.qntar", "qntar"}, {"D:\\pkg.v2\\wood", "v2\\wood"}, {"noext", "noext"},
        {"", ""},                            {"trailing.", ""},
    };
    for (const auto& [path, extension] : extensions) {
        send_to_schema withPath;
        withPath.path = path;
        EXPECT_EQ(withPath.extension(), extension) << path;
    }
    EXPECT_TRUE(read.hasExtension("qntar"));
    // Letter case counts here, unlike in KindOfReceivedFile, which takes "WOOD.QNTAR" for a
    // package.
    EXPECT_FALSE(read.hasExtension("QNTAR"));
}

} // namespace
