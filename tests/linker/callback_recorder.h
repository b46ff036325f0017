// Test support: a setup and a session whose callbacks record every call,
// found again through the session's user data.
#pragma once

#include "linker/linker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// One record type serves all six callbacks, and fields a callback has no value for keep their
// defaults. The name and bytes are copies, so a record stays readable after the callback has
// returned. kind is the severity for messages and the collision kind for collisions.
struct RecordedCall {
    std::int32_t id = -1;
    std::u16string name;
    std::vector<std::uint8_t> bytes; // data, or the text of callbacks 1 and 2
    std::uint32_t kind = 0, oldUid = 0, newUid = 0;

    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// Owns one setup and one session, and collects calls in the order they arrive.
class CallbackRecorder {
public:
    // The session is created from the setup, so the setup comes first. The user data must be in
    // place before any callback fires, because the callbacks find the recorder through it.
    explicit CallbackRecorder(std::uint32_t platformId = 0)
    {
        EXPECT_EQ(linkerSetupCreate(&setup, 0x10003, platformId), LinkResult::kOk);
        EXPECT_EQ(linkSessionCreate(&session, setup), LinkResult::kOk);
        EXPECT_EQ(linkSessionSetUserData(session, this), LinkResult::kOk);
    }
    // Reverse order of creation: the session goes before the setup it was made from.
    ~CallbackRecorder()
    {
        linkSessionDestroy(session);
        linkerSetupDestroy(setup);
    }
    // A copy would destroy the same handles twice, and the session's user data would still point
    // to the first object.
    CallbackRecorder(const CallbackRecorder&) = delete;
    CallbackRecorder& operator=(const CallbackRecorder&) = delete;

    // Only ids passed here are recorded, so this has to run before the calls a test wants to see.
    void listen(std::initializer_list<std::int32_t> ids)
    {
        for (std::int32_t id : ids) {
            switch (id) {
            case LINKER_CB_MESSAGE: linkerSetupSetCallback(setup, id, &onMessage); break;
            case LINKER_CB_DESCRIPTION: linkerSetupSetCallback(setup, id, &onDescription); break;
            case LINKER_CB_ASSEMBLY: linkerSetupSetCallback(setup, id, &onAssembly); break;
            case LINKER_CB_UID_COLLISION: linkerSetupSetCallback(setup, id, &onCollision); break;
            case LINKER_CB_RESOURCE_NAME: linkerSetupSetCallback(setup, id, &onResourceName); break;
            case LINKER_CB_RESOURCE_PATH: linkerSetupSetCallback(setup, id, &onResourcePath); break;
            // FAIL returns from listen, so ids after an unknown one are not registered.
            default: FAIL() << "no recorder for callback " << id;
            }
        }
    }

    // Adds the assembly from memory, builds, and answers the binary's bytes
    // (empty when the build handed out none) with the build's result.
    std::vector<std::uint8_t> addAndBuild(const std::vector<std::uint8_t>& assembly, std::uint32_t& result)
    {
        LinkSourceDesc source;
        source.kind = LINK_SOURCE_MEMORY;
        // The description only points into the assembly. The caller's vector stays alive through
        // the build below.
        source.pointer = assembly.data();
        source.size = assembly.size();
        EXPECT_EQ(linkSessionAddSource(session, &source), 0u);
        const void* binary = nullptr;
        std::uint64_t size = 0;
        // The result is handed back unchecked, which lets tests build input that is meant to fail.
        result = linkSessionBuild(session, &binary, &size);
        const auto* bytes = static_cast<const std::uint8_t*>(binary);
        // Copied out so that the bytes don't depend on the session's lifetime.
        return bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>{};
    }

    // Answers copies in order of arrival, so calls recorded later don't change a list already
    // taken.
    std::vector<RecordedCall> callsOf(std::int32_t id) const
    {
        std::vector<RecordedCall> out;
        for (const RecordedCall& call : calls) {
            if (call.id == id) {
                out.push_back(call);
            }
        }
        return out;
    }

    // Public so that tests can call the linker on them directly, but the destructor still releases
    // both.
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    std::vector<RecordedCall> calls;
    // What onCollision returns to the linker; the other callbacks return true. Set it before the
    // build that should see it.
    bool collisionAnswer = true;

private:
    // Callbacks are static functions without a pointer to the recorder, so they get it back from
    // the session. The reference is valid only while the user data is the one set by the
    // constructor.
    static CallbackRecorder& of(LinkSession* session)
    {
        void* self = nullptr;
        linkSessionGetUserData(session, &self);
        return *static_cast<CallbackRecorder*>(self);
    }
    static std::vector<std::uint8_t> copy(const void* data, std::uint64_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + size);
    }
    // The name is copied up to its terminating zero, so it must be a valid string.
    static RecordedCall named(std::int32_t id, const char16_t* name, std::vector<std::uint8_t> bytes)
    {
        RecordedCall call;
        call.id = id;
        call.name = name;
        call.bytes = std::move(bytes);
        return call;
    }
    static bool onMessage(LinkSession* s, std::uint32_t severity, const char* text)
    {
        RecordedCall call;
        call.id = LINKER_CB_MESSAGE;
        // The length leaves out the terminating zero, so text() gives back just the message.
        call.bytes = copy(text, std::char_traits<char>::length(text));
        call.kind = severity;
        of(s).calls.push_back(call);
        return true;
    }
    static bool onDescription(LinkSession* s, const char16_t* name, const char* text)
    {
        of(s).calls.push_back(named(LINKER_CB_DESCRIPTION, name, copy(text, std::char_traits<char>::length(text))));
        return true;
    }
    static bool onAssembly(LinkSession* s, const char16_t* name, const void* data, std::uint64_t size)
    {
        of(s).calls.push_back(named(LINKER_CB_ASSEMBLY, name, copy(data, size)));
        return true;
    }
    static bool onCollision(LinkSession* s, std::uint32_t kind, std::uint32_t oldUid, std::uint32_t newUid)
    {
        RecordedCall call;
        call.id = LINKER_CB_UID_COLLISION;
        call.kind = kind;
        call.oldUid = oldUid;
        call.newUid = newUid;
        of(s).calls.push_back(call);
        // The call is recorded whichever answer is given.
        return of(s).collisionAnswer;
    }
    static bool onResourceName(LinkSession* s, const char16_t* name, const void* data, std::uint64_t size)
    {
        of(s).calls.push_back(named(LINKER_CB_RESOURCE_NAME, name, copy(data, size)));
        return true;
    }
    static bool onResourcePath(LinkSession* s, const char16_t* name, const void* data, std::uint64_t size)
    {
        of(s).calls.push_back(named(LINKER_CB_RESOURCE_PATH, name, copy(data, size)));
        return true;
    }
};
