// Basic types of the host SDK: its 16-bit wide character, class and interface
// identifiers, time. Stands in for the host SDK's base type headers.
#pragma once

#include <windows.h>

#include <cstdint>

#ifdef QNT_MAXSDK_BUILD
#define MAXSDK_API __attribute__((visibility("default")))
#else
#define MAXSDK_API
#endif

// The host's wide text unit is 16 bits, as on Windows.
using MCHAR = char16_t;
#define _M(text) u##text

using SClass_ID = ULONG;

// A class identity: two 32-bit words.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& other) const { return a_ == other.a_ && b_ == other.b_; }
    constexpr bool operator<(const Class_ID& other) const { return a_ < other.a_ || (a_ == other.a_ && b_ < other.b_); }

private:
    ULONG a_ = 0xFFFFFFFFu;
    ULONG b_ = 0xFFFFFFFFu;
};

// An interface identity: two 32-bit words.
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& other) const { return a_ == other.a_ && b_ == other.b_; }
    constexpr bool operator<(const Interface_ID& other) const
    {
        return a_ < other.a_ || (a_ == other.a_ && b_ < other.b_);
    }

private:
    ULONG a_ = 0xFFFFFFFFu;
    ULONG b_ = 0xFFFFFFFFu;
};

// Time in ticks (4800 a second).
using TimeValue = int;
constexpr int TIME_TICKSPERSEC = 4800;
