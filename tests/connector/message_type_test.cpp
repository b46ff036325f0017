/*
 * Pins down the message type, four 32-bit words, in the forms peers rely on: its 16 storage bytes,
 * its text and its order. One test walks a table of the known types and checks words against
 * bytes, bytes against words, and words against text; the others use made-up values for zero words
 * and unsigned comparison.
 */
#include "connector/framework/message_type.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace Quintaria::Connector::Framework;

// Each word is stored lowest byte first: 04 8d 53 72 is the word 72538d04, which opens the text.
struct TypeRow {
    const char* name;
    MessageType type;
    std::array<std::uint8_t, 16> bytes;
    const char* text;
};

// The six types with their storage bytes and text forms, as peers know them.
const TypeRow kTypes[] = {
    {"LoadQntar", LoadQntarMessageType,
     {0x04, 0x8d, 0x53, 0x72, 0x54, 0x42, 0x6f, 0x27, 0x65, 0xd3, 0x5b, 0xa4, 0x77, 0x54, 0x70, 0x4f},
     "72538d04-276f4254-a45bd365-4f705477"},
    {"LoadAsset", LoadAssetMessageType,
     {0xbc, 0xdf, 0xe3, 0x91, 0x1a, 0x4b, 0xb8, 0x80, 0xec, 0x63, 0xd5, 0x92, 0x1a, 0x64, 0xac, 0x09},
     "91e3dfbc-80b84b1a-92d563ec-9ac641a"},
    {"UpdateQntar", UpdateQntarMessageType,
     {0xbf, 0xe0, 0x43, 0x16, 0x14, 0x43, 0x44, 0x73, 0x07, 0x61, 0xbf, 0x9c, 0xd7, 0x5e, 0x0e, 0xe3},
     "1643e0bf-73444314-9cbf6107-e30e5ed7"},
    {"ConnectionEstablished", ConnectionEstablishedMessageType,
     {0xc5, 0x2b, 0x57, 0x02, 0x0a, 0x45, 0x84, 0x2d, 0x2c, 0xd2, 0x01, 0x9e, 0xb1, 0xab, 0xb1, 0x66},
     "2572bc5-2d84450a-9e01d22c-66b1abb1"},
    {"ConnectionClosed", ConnectionClosedMessageType,
     {0xdf, 0x5d, 0x70, 0x04, 0x89, 0x44, 0xd4, 0x16, 0x3a, 0x6e, 0x6c, 0xaf, 0x9d, 0x95, 0xf1, 0x93},
     "4705ddf-16d44489-af6c6e3a-93f1959d"},
    {"ConnectionContext", ConnectionContextMessageType,
     {0x67, 0x7a, 0xb0, 0x39, 0x62, 0x4b, 0x96, 0x49, 0x8a, 0x90, 0x40, 0xa3, 0x62, 0x65, 0xf6, 0x81},
     "39b07a67-49964b62-a340908a-81f66562"},
};

TEST(ConnectorMessageType, StorageBytesAndTextFormsOfTheSixTypes)
{
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.type.bytes(), row.bytes);
        EXPECT_EQ(MessageType::fromBytes(row.bytes.data()), row.type);
        EXPECT_EQ(row.type.text(), row.text);
    }
}

TEST(ConnectorMessageType, TextDropsLeadingZerosAndWritesZeroAsOneDigit)
{
    // Words are not padded, so the text varies in length and only the dashes separate them.
    EXPECT_EQ((MessageType {0, 0x10, 0xffffffff, 0x0000000a}).text(), "0-10-ffffffff-a");
}

TEST(ConnectorMessageType, OrderIsWordByWordUnsigned)
{
    // The first word decides, 1 against 2, however large the second one is.
    EXPECT_LT((MessageType {1, 0xffffffff, 0, 0}), (MessageType {2, 0, 0, 0}));
    // Compared as signed numbers, 0x80000000 would be negative and sort before 4.
    EXPECT_LT((MessageType {1, 2, 3, 4}), (MessageType {1, 2, 3, 0x80000000}));
    EXPECT_NE(LoadQntarMessageType, LoadAssetMessageType);
}

} // namespace
