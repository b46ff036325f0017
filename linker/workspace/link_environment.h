// The environment of one link workspace, handed by reference to the
// assembly reader, the binary emitter, the node translator and the code
// generators: the collected messages, the engine platform, the setup's
// options, the listener for uid renames and the two machine-code words.
#pragma once

#include "linker/base/linker_allocator.h"
#include "linker/workspace/link_message.h"

#include <cstdint>

// Whoever owns the workspace and wants to hear of uid renames (the link
// session, which forwards them to its caller).
class UidCollisionListener {
public:
    // kind 0 output, 1 input; false when nobody listens.
    virtual bool onUidCollision(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid) = 0;

protected:
    UidCollisionListener() = default;
    UidCollisionListener(const UidCollisionListener&) = default;
    UidCollisionListener& operator=(const UidCollisionListener&) = default;
    ~UidCollisionListener() = default;
};

class LinkEnvironment {
public:
    // options: the setup's five option slots (not owned, read live).
    // listener may be null: renames are then reported to nobody.
    LinkEnvironment(std::uint32_t platformId, const std::uint64_t* options, UidCollisionListener* listener);

    // Appends a message holding a copy of the text.
    void addMessage(std::uint32_t severity, std::uint32_t code, const char* text);
    const LinkerVector<LinkMessage>& messages() const { return messages_; }

    std::uint32_t platformId() const { return platformId_; }
    // The low 32 bits of an option, as every reader uses them.
    std::uint32_t option(std::int32_t id) const { return static_cast<std::uint32_t>(options_[id]); }

    // 1 when function graphs may become machine code, 0 for function bytecode.
    std::uint32_t jitEnabled() const { return jitEnabled_; }
    // Machine-code mode: bit 0 64-bit, bit 1 Windows convention, bit 8 SSE4.1.
    std::uint32_t targetCaps() const { return targetCaps_; }

    // Tells the listener that a uid was renamed; false when nobody listens
    // (the caller then records a message).
    bool reportUidCollision(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid) const;

    static bool jitAllowed(std::uint32_t platformId);
    bool isGpuPlatform() const;
    bool isOpenGlPlatform() const;
    bool isArm64Platform() const;

private:
    LinkerVector<LinkMessage> messages_;
    std::uint32_t platformId_;
    const std::uint64_t* options_;
    UidCollisionListener* listener_;
    std::uint32_t jitEnabled_ = 0;
    std::uint32_t targetCaps_ = 0;
};
