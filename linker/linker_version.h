// The version record of the graph linker, read by the plug-in's script
// interface (the three numbers joined by "." and the build hash in
// hexadecimal). The record crosses a library boundary, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

struct LinkerVersionRecord {
    std::uint32_t versionMajor = 0;
    std::uint32_t versionMinor = 0;
    std::uint32_t versionPatch = 0;
    std::uint32_t reserved = 0; // never written by linkerGetVersionRecord
    const char* text = nullptr;
    const char* buildDate = nullptr;
    std::uint32_t buildHash = 0;
};

static_assert(sizeof(void*) == 8, "the record is laid out for 64-bit pointers");
static_assert(sizeof(LinkerVersionRecord) == 40);
static_assert(offsetof(LinkerVersionRecord, versionMajor) == 0);
static_assert(offsetof(LinkerVersionRecord, versionMinor) == 4);
static_assert(offsetof(LinkerVersionRecord, versionPatch) == 8);
static_assert(offsetof(LinkerVersionRecord, reserved) == 12);
static_assert(offsetof(LinkerVersionRecord, text) == 16);
static_assert(offsetof(LinkerVersionRecord, buildDate) == 24);
static_assert(offsetof(LinkerVersionRecord, buildHash) == 32);

// Fills the record (every field but `reserved`); does nothing for null.
void linkerGetVersionRecord(LinkerVersionRecord* record);
