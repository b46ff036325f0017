/*
 * Runs one call of generated code and returns the state it leaves behind. runJitCode rejects an
 * entry outside the code, then gives 32-bit x86 and ARM64 to an Emulator made for that one call
 * and the x64 machines to the native runner. The Emulator maps code, blocks and stack at fixed
 * guest addresses, starts the function with a return address just past its code, and reads the
 * blocks back once it has come to rest there. A failing unicorn call is remembered rather than
 * thrown, and run reports it at the end. resolveJitFixups is a separate step that has to patch the
 * code before it is run.
 */
#include "tests/kit/jit_harness.h"

#include "linker/image/binary_fixup_kinds.h"

#include <unicorn/unicorn.h>

namespace TestKit {

namespace {

// Divides before multiplying, so the step need not be a power of two. A multiple stays as it is
// and zero stays zero: with a step of 4096, 4096 gives 4096 and 4097 gives 8192.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

// Guest addresses of the emulated machines.
constexpr std::uint64_t kGuestCode = 0x10000;
// The regions must not overlap, or mapping fails: the blocks have 0x7000000 bytes (112 MiB) before
// the stack begins. All the addresses stay below 4 GiB so that they fit the 32-bit registers of
// the x86 guest.
constexpr std::uint64_t kGuestArena = 0x1000000;
constexpr std::uint64_t kGuestStack = 0x8000000;
constexpr std::uint64_t kGuestStackBytes = 0x10000;
// Generated functions are short and loop a bounded number of times; a
// function still running after this many instructions has not returned.
constexpr std::size_t kInstructionLimit = 50'000'000;

// Serves a single run: the fixed addresses are mapped once and not unmapped, so a second run on
// the same object would fail at its first mapping.
class Emulator {
public:
    // A failure here is not thrown. It stays in status_ under the step name "open", and run
    // returns it as the error.
    explicit Emulator(JitMachine machine) : machine_(machine)
    {
        const bool arm = machine == JitMachine::Arm64;
        status_ = uc_open(arm ? UC_ARCH_ARM64 : UC_ARCH_X86, arm ? UC_MODE_ARM : UC_MODE_32, &uc_);
        if (status_ == UC_ERR_OK && !arm) {
            // A model with SSE4.1, so both instruction sets run.
            status_ = uc_ctl_set_cpu_model(uc_, UC_CPU_X86_HASWELL);
        }
    }
    ~Emulator()
    {
        if (uc_ != nullptr) {
            uc_close(uc_);
        }
    }
    // The destructor closes the engine handle, so a copy would close it twice.
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    JitResult run(const JitCall& call)
    {
        JitResult result;
        const StandInEngine::JitArenaLayout layout = StandInEngine::layoutJitArena(call);
        const bool arm = machine_ == JitMachine::Arm64;
        // The blocks are built for the address they will have in the guest, not for this host
        // buffer, with the guest's pointer size of 8 or 4 bytes.
        Bytes bytes = StandInEngine::buildJitArena(call, layout, kGuestArena, arm ? 8 : 4);
        // The function returns to the first byte after its code.
        const std::uint64_t codeBytes = roundUp(call.code.size() + 16, 4096);
        // Code of 100 bytes gives a stop address of 0x10000 + 112. The 16 spare bytes in the
        // mapping size keep this address inside the mapped pages even when the code fills its last
        // page.
        const std::uint64_t stop = kGuestCode + roundUp(call.code.size(), 16);
        // Leaves 64 mapped bytes above the entry stack pointer and keeps it a multiple of 16,
        // which ARM64 requires for accesses through SP.
        const std::uint64_t stackTop = kGuestStack + kGuestStackBytes - 64;
        const std::uint64_t constants = kGuestArena + layout.constants;
        const std::uint64_t state = kGuestArena + layout.state;
        check(uc_mem_map(uc_, kGuestCode, codeBytes, UC_PROT_READ | UC_PROT_EXEC), "map code");
        check(uc_mem_write(uc_, kGuestCode, call.code.data(), call.code.size()), "write code");
        // Unicorn maps whole 4 KiB pages, so layout.size has to be a multiple of 4096 or this step
        // fails.
        check(uc_mem_map(uc_, kGuestArena, layout.size, UC_PROT_READ | UC_PROT_WRITE), "map blocks");
        check(uc_mem_write(uc_, kGuestArena, bytes.data(), bytes.size()), "write blocks");
        check(uc_mem_map(uc_, kGuestStack, kGuestStackBytes, UC_PROT_READ | UC_PROT_WRITE), "map stack");
        if (arm) {
            const std::uint64_t fpEnabled = 3u << 20; // CPACR_EL1.FPEN: no trap on FP and NEON
            writeRegister(UC_ARM64_REG_CPACR_EL1, fpEnabled);
            writeRegister(UC_ARM64_REG_X0, constants);
            writeRegister(UC_ARM64_REG_X1, state);
            writeRegister(UC_ARM64_REG_SP, stackTop);
            writeRegister(UC_ARM64_REG_LR, stop);
        } else {
            // An x86 return pops its target from the stack, so the stop address lies where ESP
            // points at entry; ARM64 returns through the link register instead.
            const std::uint32_t returnAddress = static_cast<std::uint32_t>(stop);
            check(uc_mem_write(uc_, stackTop, &returnAddress, 4), "push the return address");
            writeRegister(UC_X86_REG_ESP, stackTop);
            writeRegister(UC_X86_REG_ECX, constants);
            writeRegister(UC_X86_REG_EDX, state);
        }
        // A failed setup step skips the start and keeps its own name for the message.
        if (status_ == UC_ERR_OK) {
            status_ = uc_emu_start(uc_, kGuestCode + call.entry, stop, 0, kInstructionLimit);
            where_ = "run";
        }
        // Unicorn also reports success when the instruction limit ends the run, so only the
        // program counter tells a return from a function that is still looping.
        std::uint64_t pc = 0;
        if (status_ == UC_ERR_OK) {
            pc = arm ? readRegister(UC_ARM64_REG_PC) : readRegister(UC_X86_REG_EIP);
            check(uc_mem_read(uc_, kGuestArena, bytes.data(), bytes.size()), "read blocks");
        }
        if (status_ != UC_ERR_OK) {
            result.error = std::string("unicorn: ") + where_ + ": " + uc_strerror(status_);
            return result;
        }
        if (pc != stop) {
            result.error = "the function did not return";
            return result;
        }
        StandInEngine::readJitArena(bytes.data(), layout, result);
        return result;
    }

private:
    // Keeps the first failure and its step. The unicorn call in the argument has been made by
    // then, so calls after a failure still happen, but their status is ignored: if "map code"
    // fails, the message names it and not the write that fails after it.
    void check(uc_err status, const char* where)
    {
        if (status_ == UC_ERR_OK) {
            status_ = status;
            where_ = where;
        }
    }
    // Unicorn reads the value through an untyped pointer, so the variable behind it must have the
    // register's width: 8 bytes on ARM64, 4 on x86.
    void writeRegister(int id, std::uint64_t value)
    {
        if (machine_ == JitMachine::Arm64) {
            check(uc_reg_write(uc_, id, &value), "set a register");
        } else {
            const std::uint32_t narrow = static_cast<std::uint32_t>(value);
            check(uc_reg_write(uc_, id, &narrow), "set a register");
        }
    }
    // Gives 0 when the read fails, so the caller must look at status_ before using the value.
    std::uint64_t readRegister(int id)
    {
        std::uint64_t value = 0;
        if (machine_ == JitMachine::Arm64) {
            check(uc_reg_read(uc_, id, &value), "read a register");
            return value;
        }
        std::uint32_t narrow = 0;
        check(uc_reg_read(uc_, id, &narrow), "read a register");
        return narrow;
    }

    JitMachine machine_;
    uc_engine* uc_ = nullptr;
    uc_err status_ = UC_ERR_OK;
    const char* where_ = "open";
};

} // namespace

// Mode 1 is System V and mode 3 is Windows. Without bit 0 the Windows bit makes no difference, so
// mode 2 is plain 32-bit x86.
JitMachine x86Machine(std::uint32_t mode)
{
    if ((mode & 1) == 0) {
        return JitMachine::X86;
    }
    return (mode & 2) != 0 ? JitMachine::X64Windows : JitMachine::X64SystemV;
}

JitResult runJitCode(JitMachine machine, const JitCall& call)
{
    // Empty code is refused here too, since even entry 0 is not below a size of 0.
    if (call.entry >= call.code.size()) {
        JitResult result;
        result.error = "the entry lies outside the code";
        return result;
    }
    if (machine == JitMachine::X86 || machine == JitMachine::Arm64) {
        Emulator emulator(machine);
        return emulator.run(call);
    }
    NativeJitRunner runner(machine, call);
    if (!runner.ok()) {
        JitResult result;
        result.error = runner.error();
        return result;
    }
    runner.run();
    return runner.result();
}

// Patches in place and stops at the first failure, leaving the earlier fix-ups applied, so the
// code must be discarded when this returns false.
bool resolveJitFixups(Bytes& code, const std::vector<ImageFixup>& fixups, const JitSlotLayout& layout,
                      std::string& error)
{
    for (const ImageFixup& fixup : fixups) {
        std::uint64_t value = 0;
        switch (fixup.kind) {
        case kFixupInputSlotDisplacement:
        case kFixupInputSlotImmediate: {
            const auto slot = layout.uidSlots.find(fixup.target);
            value = slot == layout.uidSlots.end() ? 0 : slot->second;
            break;
        }
        // Displacement and immediate forms get the same value, the base plus the target: base 48
        // and target 5 give 53. The fix-up handed to applyFixup still carries the kind.
        case kFixupCategory1Displacement:
        case kFixupCategory1Immediate: value = layout.categoryBase[0] + fixup.target; break;
        case kFixupCategory2Displacement:
        case kFixupCategory2Immediate: value = layout.categoryBase[1] + fixup.target; break;
        case kFixupCategory3Displacement:
        case kFixupCategory3Immediate: value = layout.categoryBase[2] + fixup.target; break;
        case kFixupPoolDisplacement:
        case kFixupPoolImmediate:
            // For the pool the target is an index into the offset table, not a slot to add to a
            // base, so it has to be checked before the lookup.
            if (fixup.target >= layout.poolWordOffsets.size()) {
                error = "fix-up names pool constant " + std::to_string(fixup.target) + ", which has no offset";
                return false;
            }
            value = layout.poolWordOffsets[fixup.target];
            break;
        default: error = "fix-up kind " + std::to_string(fixup.kind) + " is not machine code"; return false;
        }
        if (applyFixup(code.data(), code.size(), fixup, value) != FixupStatus::applied) {
            error = "fix-up at " + std::to_string(fixup.offset) + " does not apply";
            return false;
        }
    }
    return true;
}

} // namespace TestKit
