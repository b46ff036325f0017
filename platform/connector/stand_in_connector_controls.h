// The test controls of the stand-in connector library. A test resolves
// "standInConnectorControls" from the loaded module, plays the peers (a
// peer connects, sends any message, leaves), waits until every queued
// message was delivered, reads what the library was asked and makes its
// calls fail.
#pragma once

#include <cstdint>

namespace StandInConnector {

// One message written with quintaria_connector_write_message.
struct SentMessage {
    std::uint32_t context;
    std::uint8_t type[16];
    const char* text; // valid until the next reset
};

struct Controls {
    // Shuts a running library down, empties the queue, the records and the
    // peers, and clears every failure switch.
    void (*reset)();

    // A peer named `name` connects: it gets a fresh context and
    // ConnectionEstablished (text: the name) is queued with it. 0 while the
    // endpoint has not been made visible by a broadcast.
    std::uint32_t (*connectPeer)(const char* name);
    // The peer leaves: ConnectionClosed (text: the name) is queued with its
    // context. False for a peer that is not connected.
    bool (*disconnectPeer)(const char* name);
    // Queues any message as if a peer had sent it.
    void (*deliver)(std::uint32_t context, const std::uint8_t type[16], const char* text);
    // True once the queue is empty and no callback runs; waits at most
    // `timeoutMs`.
    bool (*waitUntilIdle)(std::uint32_t timeoutMs);

    std::uint64_t (*sentCount)();
    // False for an index past the end.
    bool (*sent)(std::uint64_t index, SentMessage* out);

    // One line per library call, in order: "init <id name>",
    // "add_trampoline", "open_default_tcp", "broadcast_tcp",
    // "write_message <context>", "version", "shutdown" (a call answered with
    // a failure gets " failed" appended), and "dropped <context>" for a
    // message that arrived while nothing could take it.
    std::uint64_t (*logSize)();
    const char* (*logLine)(std::uint64_t index);

    // While set, the call answers failure. A failed shutdown leaves the
    // library running and delivering.
    void (*failInit)(bool fail);
    void (*failOpen)(bool fail);
    void (*failBroadcast)(bool fail);
    void (*failShutdown)(bool fail);
};

} // namespace StandInConnector

extern "C" const StandInConnector::Controls* standInConnectorControls();
