#include "tests/kit/jit_harness.h"

#include "linker/codegen/x86/jit_constant_block.h"
#include "linker/function/program_constant_rows.h"
#include "linker/image/binary_fixup_kinds.h"

#include <unicorn/unicorn.h>

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace TestKit {

namespace {

constexpr std::uint64_t kBlockAlignment = 64;
// A width-3 access moves 16 bytes; every block keeps room past its end.
constexpr std::uint64_t kSlack = 16;
constexpr std::uint64_t kStateBytes = 96;
constexpr std::uint64_t kImageEntryBytes = 64;
constexpr std::uint64_t kImageTableOffset = 56;
constexpr std::uint64_t kVariableHeadWords = 16;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

// Offsets of the blocks within the arena.
struct ArenaLayout {
    std::uint64_t constants = 0;
    std::uint64_t state = 0;
    std::uint64_t variables = 0;
    std::uint64_t variableWords = 0;
    std::uint64_t pool = 0;
    std::uint64_t imageTable = 0;
    std::vector<std::uint64_t> pixels;
    std::uint64_t size = 0;
};

ArenaLayout layoutArena(const JitCall& call)
{
    ArenaLayout layout;
    std::uint64_t at = 0;
    auto take = [&at](std::uint64_t bytes) {
        const std::uint64_t offset = at;
        at = roundUp(at + bytes + kSlack, kBlockAlignment);
        return offset;
    };
    layout.constants = take(sizeof(JitConstantBlock));
    layout.state = take(kStateBytes);
    layout.variableWords = std::max<std::uint64_t>(kVariableHeadWords, call.variables.size());
    layout.variables = take(4 * layout.variableWords);
    layout.pool = take(4 * call.pool.size());
    layout.imageTable = take(kImageEntryBytes * call.images.size());
    for (const JitImage& image : call.images) {
        layout.pixels.push_back(take(image.pixels.size()));
    }
    layout.size = roundUp(at, 4096);
    return layout;
}

class ArenaWriter {
public:
    ArenaWriter(Bytes& bytes, std::uint64_t base, unsigned pointerBytes)
        : bytes_(bytes), base_(base), pointerBytes_(pointerBytes)
    {
    }
    void u32(std::uint64_t offset, std::uint32_t value) { std::memcpy(&bytes_[offset], &value, 4); }
    void words(std::uint64_t offset, const std::uint32_t* values, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        std::memcpy(&bytes_[offset], values, 4 * count);
    }
    // The address of the arena offset target, as the code reads it.
    void pointer(std::uint64_t offset, std::uint64_t target)
    {
        const std::uint64_t address = base_ + target;
        std::memcpy(&bytes_[offset], &address, pointerBytes_);
    }
    std::uint64_t address(std::uint64_t offset) const { return base_ + offset; }

private:
    Bytes& bytes_;
    std::uint64_t base_;
    unsigned pointerBytes_;
};

Bytes buildArena(const JitCall& call, const ArenaLayout& layout, std::uint64_t base, unsigned pointerBytes)
{
    Bytes bytes(layout.size, 0);
    ArenaWriter out(bytes, base, pointerBytes);
    for (std::uint32_t k = 0; k < JitConstantBlock::kFixedSlots; ++k) {
        out.words(layout.constants + offsetof(JitConstantBlock, fixed) + 16 * k, fixedConstantRow(k), 4);
    }
    for (std::uint32_t j = 0; j < JitConstantBlock::kRandomConstants; ++j) {
        std::uint32_t pair[2];
        randomConstantPair(pair, j >> 1);
        const std::uint32_t lanes[4] = {pair[j & 1], pair[j & 1], pair[j & 1], pair[j & 1]};
        out.words(layout.constants + offsetof(JitConstantBlock, random) + 16 * j, lanes, 4);
    }
    // State: pointer words at 0 and at one pointer width, then seed and
    // outputs at 16 and 32 in both widths.
    out.pointer(layout.state, layout.pool);
    out.pointer(layout.state + pointerBytes, layout.variables);
    out.words(layout.state + 16, call.seed.data(), 4);
    out.words(layout.state + 32, call.outputs.data(), call.outputs.size());
    out.words(layout.variables, call.variables.data(), call.variables.size());
    out.pointer(layout.variables + kImageTableOffset, layout.imageTable);
    out.words(layout.pool, call.pool.data(), call.pool.size());
    for (std::size_t i = 0; i < call.images.size(); ++i) {
        const JitImage& image = call.images[i];
        const std::uint64_t entry = layout.imageTable + kImageEntryBytes * i;
        out.pointer(entry, layout.pixels[i]);
        std::uint32_t size[4];
        std::memcpy(size, image.size, sizeof size);
        out.words(entry + 16, size, 4);
        out.words(entry + 32, image.wrapMask, 4);
        out.words(entry + 48, image.shift, 4);
        std::memcpy(&bytes[layout.pixels[i]], image.pixels.data(), image.pixels.size());
    }
    return bytes;
}

void readBack(const Bytes& bytes, const ArenaLayout& layout, JitResult& result)
{
    std::memcpy(result.seed.data(), &bytes[layout.state + 16], 16);
    std::memcpy(result.outputs.data(), &bytes[layout.state + 32], 4 * result.outputs.size());
    result.variables.resize(layout.variableWords);
    std::memcpy(result.variables.data(), &bytes[layout.variables], 4 * layout.variableWords);
    result.ok = true;
}

#if defined(__x86_64__)
using SystemVFunction = void (*)(const void*, void*);
using WindowsFunction = void(__attribute__((ms_abi)) *)(const void*, void*);
#endif

// Guest addresses of the emulated machines.
constexpr std::uint64_t kGuestCode = 0x10000;
constexpr std::uint64_t kGuestArena = 0x1000000;
constexpr std::uint64_t kGuestStack = 0x8000000;
constexpr std::uint64_t kGuestStackBytes = 0x10000;
// Generated functions are short and loop a bounded number of times; a
// function still running after this many instructions has not returned.
constexpr std::size_t kInstructionLimit = 50'000'000;

class Emulator {
public:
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
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    JitResult run(const JitCall& call)
    {
        JitResult result;
        const ArenaLayout layout = layoutArena(call);
        const bool arm = machine_ == JitMachine::Arm64;
        Bytes bytes = buildArena(call, layout, kGuestArena, arm ? 8 : 4);
        // The function returns to the first byte after its code.
        const std::uint64_t codeBytes = roundUp(call.code.size() + 16, 4096);
        const std::uint64_t stop = kGuestCode + roundUp(call.code.size(), 16);
        const std::uint64_t stackTop = kGuestStack + kGuestStackBytes - 64;
        const std::uint64_t constants = kGuestArena + layout.constants;
        const std::uint64_t state = kGuestArena + layout.state;
        check(uc_mem_map(uc_, kGuestCode, codeBytes, UC_PROT_READ | UC_PROT_EXEC), "map code");
        check(uc_mem_write(uc_, kGuestCode, call.code.data(), call.code.size()), "write code");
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
            const std::uint32_t returnAddress = static_cast<std::uint32_t>(stop);
            check(uc_mem_write(uc_, stackTop, &returnAddress, 4), "push the return address");
            writeRegister(UC_X86_REG_ESP, stackTop);
            writeRegister(UC_X86_REG_ECX, constants);
            writeRegister(UC_X86_REG_EDX, state);
        }
        if (status_ == UC_ERR_OK) {
            status_ = uc_emu_start(uc_, kGuestCode + call.entry, stop, 0, kInstructionLimit);
            where_ = "run";
        }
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
        readBack(bytes, layout, result);
        return result;
    }

private:
    void check(uc_err status, const char* where)
    {
        if (status_ == UC_ERR_OK) {
            status_ = status;
            where_ = where;
        }
    }
    void writeRegister(int id, std::uint64_t value)
    {
        if (machine_ == JitMachine::Arm64) {
            check(uc_reg_write(uc_, id, &value), "set a register");
        } else {
            const std::uint32_t narrow = static_cast<std::uint32_t>(value);
            check(uc_reg_write(uc_, id, &narrow), "set a register");
        }
    }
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

JitMachine x86Machine(std::uint32_t mode)
{
    if ((mode & 1) == 0) {
        return JitMachine::X86;
    }
    return (mode & 2) != 0 ? JitMachine::X64Windows : JitMachine::X64SystemV;
}

JitResult runJitCode(JitMachine machine, const JitCall& call)
{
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

NativeJitRunner::NativeJitRunner(JitMachine machine, const JitCall& call) : machine_(machine), entry_(call.entry)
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
    const ArenaLayout layout = layoutArena(call);
    arenaBytes_ = layout.size;
    variablesOffset_ = layout.variables;
    variableWords_ = layout.variableWords;
    constantsOffset_ = layout.constants;
    stateOffset_ = layout.state;
    arena_ = std::aligned_alloc(4096, layout.size);
    codeBytes_ = roundUp(call.code.size() + 1, 4096);
    void* code = ::mmap(nullptr, codeBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    code_ = code == MAP_FAILED ? nullptr : code;
    if (arena_ == nullptr || code_ == nullptr) {
        error_ = "no memory for the code or its blocks";
        return;
    }
    std::memcpy(code_, call.code.data(), call.code.size());
    if (::mprotect(code_, codeBytes_, PROT_READ | PROT_EXEC) != 0) {
        error_ = "the code could not be made executable";
        return;
    }
    const Bytes bytes = buildArena(call, layout, reinterpret_cast<std::uintptr_t>(arena_), 8);
    std::memcpy(arena_, bytes.data(), bytes.size());
#else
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

void NativeJitRunner::run()
{
#if defined(__x86_64__)
    if (!ok()) {
        return;
    }
    auto* arena = static_cast<std::uint8_t*>(arena_);
    void* entry = static_cast<std::uint8_t*>(code_) + entry_;
    if (machine_ == JitMachine::X64Windows) {
        reinterpret_cast<WindowsFunction>(entry)(arena + constantsOffset_, arena + stateOffset_);
    } else {
        reinterpret_cast<SystemVFunction>(entry)(arena + constantsOffset_, arena + stateOffset_);
    }
#endif
}

std::uint32_t* NativeJitRunner::variables()
{
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(arena_) + variablesOffset_);
}

const std::uint32_t* NativeJitRunner::outputs() const
{
    return reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(arena_) + stateOffset_ + 32);
}

JitResult NativeJitRunner::result() const
{
    JitResult result;
    if (!ok()) {
        result.error = error_;
        return result;
    }
    ArenaLayout layout;
    layout.state = stateOffset_;
    layout.variables = variablesOffset_;
    layout.variableWords = variableWords_;
    const auto* arena = static_cast<const std::uint8_t*>(arena_);
    readBack(Bytes(arena, arena + arenaBytes_), layout, result);
    return result;
}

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
        case kFixupCategory1Displacement:
        case kFixupCategory1Immediate: value = layout.categoryBase[0] + fixup.target; break;
        case kFixupCategory2Displacement:
        case kFixupCategory2Immediate: value = layout.categoryBase[1] + fixup.target; break;
        case kFixupCategory3Displacement:
        case kFixupCategory3Immediate: value = layout.categoryBase[2] + fixup.target; break;
        case kFixupPoolDisplacement:
        case kFixupPoolImmediate:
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
