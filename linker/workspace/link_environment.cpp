/*
 * Holds what one workspace shares with its readers and generators, answering platform questions
 * from the EnginePlatform table and passing uid renames to the listener.
 */
#include "linker/workspace/link_environment.h"

#include "linker/linker.h"
#include "linker/workspace/engine_platform.h"

LinkEnvironment::LinkEnvironment(std::uint32_t platformId, const std::uint64_t* options,
                                 UidCollisionListener* listener)
    : platformId_(platformId), options_(options), listener_(listener)
{
    // The option slots must be readable already here. Both words are fixed at construction, so a
    // later change of the caps slot shows in option() but not in them.
    EnginePlatform::TargetWords words = EnginePlatform::targetWords(platformId, option(LINKER_OPT_CPU_CAPS));
    jitEnabled_ = words.jitEnabled;
    targetCaps_ = words.targetCaps;
}

void LinkEnvironment::addMessage(std::uint32_t severity, std::uint32_t code, const char* text)
{
    LinkMessage message;
    message.severity = severity;
    message.code = code;
    message.text = text;
    messages_.push_back(std::move(message));
}

bool LinkEnvironment::reportUidCollision(std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid) const
{
    // A missing listener and one that returns false look the same to the caller, which then
    // records a message.
    return listener_ != nullptr && listener_->onUidCollision(kind, oldUid, newUid);
}

bool LinkEnvironment::jitAllowed(std::uint32_t platformId) { return EnginePlatform::platformTraits(platformId).jit; }

bool LinkEnvironment::isGpuPlatform() const { return EnginePlatform::platformTraits(platformId_).gpu; }

bool LinkEnvironment::isOpenGlPlatform() const { return EnginePlatform::platformTraits(platformId_).openGl; }

bool LinkEnvironment::isArm64Platform() const { return EnginePlatform::platformTraits(platformId_).arm64; }
