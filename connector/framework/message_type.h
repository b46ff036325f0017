// The 16-byte identifier of a live-link message type: four 32-bit words,
// each stored little-endian, w0 first. Types compare word by word,
// unsigned, in the order w0, w1, w2, w3.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace Quintaria::Connector::Framework {

struct MessageType {
    std::uint32_t w0 = 0;
    std::uint32_t w1 = 0;
    std::uint32_t w2 = 0;
    std::uint32_t w3 = 0;

    friend constexpr auto operator<=>(const MessageType&, const MessageType&) = default;

    // The 16 bytes in storage order, and back.
    std::array<std::uint8_t, 16> bytes() const;
    static MessageType fromBytes(const void* bytes);

    // The four words in lowercase hexadecimal without leading zeros, joined
    // by "-" ("2572bc5-2d84450a-9e01d22c-66b1abb1").
    std::string text() const;
};

// Announced by Export: the path of a package or preset file to load; a
// send_to_schema record; a package update (not read).
inline constexpr MessageType LoadQntarMessageType {0x72538d04, 0x276f4254, 0xa45bd365, 0x4f705477};
inline constexpr MessageType LoadAssetMessageType {0x91e3dfbc, 0x80b84b1a, 0x92d563ec, 0x09ac641a};
inline constexpr MessageType UpdateQntarMessageType {0x1643e0bf, 0x73444314, 0x9cbf6107, 0xe30e5ed7};
// Announced by System: a peer arrived or left (the text names it).
inline constexpr MessageType ConnectionEstablishedMessageType {0x02572bc5, 0x2d84450a, 0x9e01d22c, 0x66b1abb1};
inline constexpr MessageType ConnectionClosedMessageType {0x04705ddf, 0x16d44489, 0xaf6c6e3a, 0x93f1959d};
// Not announced: a connection_schema record; this peer sends its own with
// it. The GUID {39B07A67-4B62-4996-8A90-40A36265F681} in its byte layout.
inline constexpr MessageType ConnectionContextMessageType {0x39b07a67, 0x49964b62, 0xa340908a, 0x81f66562};

} // namespace Quintaria::Connector::Framework
