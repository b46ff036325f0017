/*
 * Prepares generated code and its blocks in the constructor, so that run only has to make the
 * call. A step that fails leaves a message in error_ and both function pointers null, and run then
 * does nothing. The arena lives as long as the runner and is shared by caller and code, so result
 * reports its contents at the time of asking.
 */
#include "platform/engine/native_jit_runner.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace StandInEngine {

NativeJitRunner::NativeJitRunner(JitMachine machine, const JitCall& call)
{
#if defined(__x86_64__)
    if (machine != JitMachine::X64SystemV && machine != JitMachine::X64Windows) {
        error_ = "only x64 code runs natively";
        return;
    }
    if (call.entry >= call.code.size()) {
        error_ = "the entry lies outside the code";
        return;
    }
    layout_ = layoutJitArena(call);
    // The size is a multiple of the alignment thanks to the rounding in layoutJitArena. Page
    // alignment also turns the 64-byte block offsets into aligned addresses.
    arena_ = std::aligned_alloc(4096, layout_.size);
    // Leaves at least one byte after the code: 100 bytes take 4096, but 4096 take 8192.
    codeBytes_ = (call.code.size() + 4096) / 4096 * 4096;
    void* code = ::mmap(nullptr, codeBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // MAP_FAILED is not null, so it is turned into null for the tests here and in the destructor.
    code_ = code == MAP_FAILED ? nullptr : code;
    if (arena_ == nullptr || code_ == nullptr) {
        error_ = "no memory for the code or its blocks";
        return;
    }
    // Must come before mprotect, which takes write access away.
    std::memcpy(code_, call.code.data(), call.code.size());
    if (::mprotect(code_, codeBytes_, PROT_READ | PROT_EXEC) != 0) {
        error_ = "the code could not be made executable";
        return;
    }
    auto* arena = static_cast<std::uint8_t*>(arena_);
    const std::vector<std::uint8_t> bytes = buildJitArena(call, layout_, reinterpret_cast<std::uintptr_t>(arena), 8);
    std::memcpy(arena, bytes.data(), bytes.size());
    constants_ = arena + layout_.constants;
    state_ = arena + layout_.state;
    variables_ = reinterpret_cast<std::uint32_t*>(arena + layout_.variables);
    void* entry = static_cast<std::uint8_t*>(code_) + call.entry;
    if (machine == JitMachine::X64Windows) {
        windowsFunction_ = reinterpret_cast<WindowsFunction>(entry);
    } else {
        function_ = reinterpret_cast<SystemVFunction>(entry);
    }
#else
    (void)machine;
    (void)call;
    error_ = "x64 code runs only on an x64 host";
#endif
}

NativeJitRunner::~NativeJitRunner()
{
    if (code_ != nullptr) {
        ::munmap(code_, codeBytes_);
    }
    std::free(arena_);
}

JitResult NativeJitRunner::result() const
{
    JitResult result;
    if (!ok()) {
        result.error = error_;
        return result;
    }
    readJitArena(static_cast<const std::uint8_t*>(arena_), layout_, result);
    return result;
}

} // namespace StandInEngine
