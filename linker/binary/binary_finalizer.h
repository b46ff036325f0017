// The binary stage's first step: turns what the binary emitter collected
// (node records, input slots, outputs, image blocks with their fix-ups)
// into the engine binary, which the session hands to its caller.
#pragma once

#include <cstdint>

class AlignedBytes;
class BinaryEmitter;
class DuplicateEliminator;

constexpr std::uint32_t kBinaryRefusedMessage = 12294;
constexpr const char* kBinaryRefusedText = "engine binary value does not fit its field, binary not written";

// Lays out the engine binary into binary (the session's buffer; on return it
// holds exactly the binary), once, after every graph and emit-time request
// and before the layout table: numbers the kept nodes, gives the live inputs
// their slots and cleans their consumer lists, records all of that in the
// emitter's node records and input slots, and resolves every fix-up. False,
// with binary empty, when the binary must not reach the engine: a function
// had no code generator (its message was given then), or a value does not
// fit its field (message 12294). eliminator: the duplicate elimination to
// run (configured here, its table kept for the next build); null for one
// of the call's own.
bool finalizeBinary(BinaryEmitter& emitter, AlignedBytes& binary, DuplicateEliminator* eliminator = nullptr);
