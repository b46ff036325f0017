// Runs generated x64 code natively: the function's bytes are written into
// fresh pages, which are then made read-execute (never writable and
// executable at once), and the call's blocks are built once in an arena.
// Between runs the caller changes variable words and the seed and reads the
// outputs. System V code is called directly, Windows-convention code (mode
// 3) through an ms_abi function pointer.
#pragma once

#include "platform/engine/jit_call.h"

#include <cstdint>
#include <string>

namespace StandInEngine {

class NativeJitRunner {
public:
    // machine: X64SystemV or X64Windows.
    NativeJitRunner(JitMachine machine, const JitCall& call);
    ~NativeJitRunner();
    NativeJitRunner(const NativeJitRunner&) = delete;
    NativeJitRunner& operator=(const NativeJitRunner&) = delete;

    // False with error() when the code could not be mapped or the machine
    // does not run natively here.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void run()
    {
        if (function_ != nullptr) {
            function_(constants_, state_);
        } else if (windowsFunction_ != nullptr) {
            windowsFunction_(constants_, state_);
        }
    }
    // The live variable block, seed slot and output words.
    std::uint32_t* variables() { return variables_; }
    std::uint32_t* seed() { return reinterpret_cast<std::uint32_t*>(state_ + 16); }
    const std::uint32_t* outputs() const { return reinterpret_cast<const std::uint32_t*>(state_ + 32); }
    std::uint64_t variableWords() const { return layout_.variableWords; }
    // Copies the blocks back as an emulated run reports them.
    JitResult result() const;

private:
#if defined(__x86_64__)
    using SystemVFunction = void (*)(const void*, void*);
    using WindowsFunction = void(__attribute__((ms_abi)) *)(const void*, void*);
#else
    using SystemVFunction = void (*)(const void*, void*);
    using WindowsFunction = void (*)(const void*, void*);
#endif

    std::string error_;
    JitArenaLayout layout_;
    void* arena_ = nullptr;
    void* code_ = nullptr;
    std::uint64_t codeBytes_ = 0;
    const std::uint8_t* constants_ = nullptr;
    std::uint8_t* state_ = nullptr;
    std::uint32_t* variables_ = nullptr;
    SystemVFunction function_ = nullptr;
    WindowsFunction windowsFunction_ = nullptr;
};

} // namespace StandInEngine
