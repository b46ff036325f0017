// Adds arbitrary bytes as a package (they are made to begin with "7z") with
// every walk callback set; the callbacks read all they are given so that
// the sanitizers see any bytes handed out beyond what exists.
#include "linker/linker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile std::uint8_t gSink = 0;

void touch(const void* data, std::uint64_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint8_t sum = 0;
    for (std::uint64_t i = 0; i < size; ++i) {
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    }
    gSink = sum;
}

void touchName(const char16_t* name)
{
    std::size_t n = 0;
    while (name[n] != 0) {
        ++n;
    }
    touch(name, n * 2);
}

bool onDescription(LinkSession*, const char16_t* name, const char* text)
{
    touchName(name);
    touch(text, std::strlen(text));
    return true;
}

bool onData(LinkSession*, const char16_t* name, const void* data, std::uint64_t size)
{
    touchName(name);
    touch(data, size);
    return true;
}

} // namespace

// The archive library reserves a decoder's dictionary at the size the
// archive's coder properties give (up to 4 GB) before it decodes a byte;
// that block is mapped but never touched when the data is short, and the
// library then fails cleanly. (Tables sized from header counts are bounded
// by the header check before the library sees the archive.) A single
// allocation above the default limit is therefore not a fault of the walk:
// raise the limit, keep the RSS limit.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> args;
    static char mallocLimit[] = "-malloc_limit_mb=32768";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, mallocLimit); // flags come before corpus folders
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0; // an empty block has no address to hand over
    }
    std::vector<std::uint8_t> package(data, data + size);
    if (package.size() >= 2) {
        package[0] = '7';
        package[1] = 'z';
    }
    LinkerSetup* setup = nullptr;
    LinkSession* session = nullptr;
    linkerSetupCreate(&setup, 0x10003, 0);
    // Odd inputs take the resource-name callback instead of the path one.
    const bool byName = size % 2 == 1;
    linkerSetupSetCallback(setup, LINKER_CB_DESCRIPTION, &onDescription);
    linkerSetupSetCallback(setup, LINKER_CB_ASSEMBLY, &onData);
    linkerSetupSetCallback(setup, byName ? LINKER_CB_RESOURCE_NAME : LINKER_CB_RESOURCE_PATH, &onData);
    linkSessionCreate(&session, setup);
    const std::uint32_t result = linkSessionAddBuffer(session, package.data(), package.size());
    if (result != 0 && result != 9 && result != 15 && result != 16) {
        std::abort();
    }
    linkSessionDestroy(session);
    linkerSetupDestroy(setup);
    return 0;
}
