/*
 * Fills the version record from constants compiled into this unit; the strings have static
 * storage, so the caller must not free them.
 */
#include "linker/linker_version.h"

namespace {

// Joined by dots, the three numbers read 9.6.1.
constexpr std::uint32_t kMajor = 9;
constexpr std::uint32_t kMinor = 6;
constexpr std::uint32_t kPatch = 1;
constexpr std::uint32_t kBuildHash = 0xA9A9D007u;

// The compiler's date of this translation unit, "Mmm dd yyyy".
constexpr const char* kBuildDate = __DATE__;

} // namespace

void linkerGetVersionRecord(LinkerVersionRecord* record)
{
    if (record == nullptr) {
        return;
    }
    record->versionMajor = kMajor;
    record->versionMinor = kMinor;
    record->versionPatch = kPatch;
    record->text = "";
    record->buildDate = kBuildDate;
    record->buildHash = kBuildHash;
}
