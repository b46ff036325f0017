/*
 * Runs function bytecode on a small stack machine, so tests can check a program's results without
 * generating machine code. Programs with fix-ups go through resolveSlotFixups first, because the
 * interpreter takes operand fields as final indices. runBytecode then builds a Machine whose run()
 * calls step() until End or the first failure; the handlers share the value stack, the loop frames
 * and the program counter. Stack entries are raw 32-bit words, read as floats, masks or seeds
 * depending on the instruction. Stores go straight into the caller's environment, while the stack,
 * seed and sampling modes come back in the result.
 */
#include "tests/kit/bytecode_interpreter.h"

#include "linker/function/function_bytecode_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <bit>
#include <sstream>

namespace TestKit {

std::uint32_t floatBits(float value) { return std::bit_cast<std::uint32_t>(value); }
float bitsFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }

float BytecodeResult::value(std::size_t i) const
{
    // Index 0 is the bottom of the stack. A missing entry reads as NaN, which equals nothing, so a
    // comparison against an expected number fails instead of reading out of range.
    return i < stack.size() ? bitsFloat(stack[i]) : std::nanf("");
}

float interpreterRandom(std::uint32_t state, std::uint32_t operandBits)
{
    // The operand enters by its bits, not its numeric value. The result depends on the two
    // arguments alone, so equal inputs repeat the same number.
    std::uint32_t h = state ^ (operandBits * 0x9E3779B9u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    // The top 24 bits fit a float exactly, so dividing by 2^24 gives a value from 0 up to but not
    // including 1.
    return static_cast<float>(h >> 8) / 16777216.0f;
}

// Rewrites the upper 16 bits of the words named by the fix-ups and leaves the opcode half alone.
// It stops at the first bad fix-up with a message in error; words patched before that stay
// patched, so the program should not be run after a false return.
bool resolveSlotFixups(std::vector<std::uint32_t>& words, const std::vector<ImageFixup>& fixups,
                       const BytecodeEnvironment& environment, std::string& error)
{
    for (const ImageFixup& fixup : fixups) {
        // Offsets are in bytes and must hit the upper half of a little-endian word. Offset 6 gives
        // word 1 and remainder 2, which is that word's operand field.
        const std::uint64_t word = fixup.offset / 4;
        if (fixup.offset % 4 != 2 || word >= words.size()) {
            error = "fix-up outside an operand field at offset " + std::to_string(fixup.offset);
            return false;
        }
        const std::uint32_t written = words[word] >> 16;
        std::uint64_t operand = 0;
        switch (fixup.kind) {
        case BytecodeFixup::InputSlot: {
            auto found = environment.inputSlots.find(static_cast<std::uint32_t>(fixup.target));
            if (found == environment.inputSlots.end()) {
                error = "no slot for input uid " + std::to_string(fixup.target);
                return false;
            }
            // The operand already in the word is kept as a displacement from the input's first
            // slot: 3 written and slot 10 found give 13.
            operand = written + found->second;
            break;
        }
        case BytecodeFixup::Category1:
        case BytecodeFixup::Category2:
        case BytecodeFixup::Category3:
            // Here the written operand is ignored. Category1 uses entry 1 of categoryBase, not
            // entry 0.
            operand = fixup.target + environment.categoryBase[fixup.kind - BytecodeFixup::Category1 + 1];
            break;
        default:
            error = "unexpected fix-up kind " + std::to_string(fixup.kind);
            return false;
        }
        // The field holds 16 bits; a larger operand would lose its high bits in the shift below
        // and name a different slot.
        if (operand > 0xFFFF) {
            error = "slot operand out of range";
            return false;
        }
        words[word] = (words[word] & 0xFFFFu) | static_cast<std::uint32_t>(operand << 16);
    }
    return true;
}

namespace {

constexpr std::uint32_t kTrue = 0xFFFFFFFFu;

// Ignoring the sign bit makes -0.0 false like 0.0. Any other pattern is true, including NaN and
// the all-ones mask the comparisons push.
bool truth(std::uint32_t word) { return (word & 0x7FFFFFFFu) != 0; }

// One open loop: the stack height at LoopBegin, the pass limit (0 means none), the passes finished
// so far, and the values the latest repeated pass left above that height.
struct LoopFrame {
    std::size_t depth;
    std::uint32_t limit;
    std::uint32_t passes;
    std::vector<std::uint32_t> lastValues;
};

// Holds the state of a single run. It refers to the words and the environment instead of copying
// them, so both must outlive it, and run() does not reset the stack or counter for a second use.
class Machine {
public:
    Machine(const std::vector<std::uint32_t>& words, BytecodeEnvironment& environment)
        : words_(words), env_(environment)
    {
    }

    BytecodeResult run();

private:
    // Returns false so that handlers can write "return fail(...)". The first message wins. The
    // word number is the current pc_, which is one past the instruction in handlers that advance
    // before they work.
    bool fail(const std::string& message)
    {
        if (result_.error.empty()) {
            result_.error = message + " at word " + std::to_string(pc_);
        }
        return false;
    }
    bool pop(std::uint32_t& value)
    {
        if (stack_.empty()) {
            return fail("stack underflow");
        }
        value = stack_.back();
        stack_.pop_back();
        return true;
    }
    bool popFloat(float& value)
    {
        std::uint32_t bits = 0;
        if (!pop(bits)) {
            return false;
        }
        value = bitsFloat(bits);
        return true;
    }
    void pushFloat(float value) { stack_.push_back(floatBits(value)); }
    bool slotIndex(std::uint32_t operand)
    {
        if (operand >= env_.slots.size()) {
            return fail("slot beyond the environment");
        }
        return true;
    }
    bool binary(std::uint16_t op);
    bool unary(std::uint16_t op);
    bool step(bool& finished);
    bool branch(std::uint32_t word);
    bool sample(std::uint32_t word);

    const std::vector<std::uint32_t>& words_;
    BytecodeEnvironment& env_;
    BytecodeResult result_;
    std::vector<std::uint32_t> stack_;
    std::vector<LoopFrame> loops_;
    std::size_t pc_ = 0;
    bool randomReady_ = false;
    std::uint32_t randomState_ = 0;
};

bool Machine::binary(std::uint16_t op)
{
    // The right operand was pushed last, so it comes off first: pushing 7, then 2, then Sub leaves
    // 5.
    float b = 0.0f;
    float a = 0.0f;
    if (!popFloat(b) || !popFloat(a)) {
        return false;
    }
    switch (static_cast<BytecodeOp>(op)) {
    case BytecodeOp::Add: pushFloat(a + b); break;
    case BytecodeOp::Sub: pushFloat(a - b); break;
    case BytecodeOp::Mul: pushFloat(a * b); break;
    case BytecodeOp::Div: pushFloat(a / b); break;
    // Floored remainder, which follows the sign of b: -1 mod 3 is -1 - 3 * floor(-1/3) = 2, where
    // std::fmod would give -1.
    case BytecodeOp::Mod: pushFloat(a - b * std::floor(a / b)); break;
    case BytecodeOp::Min: pushFloat(std::min(a, b)); break;
    case BytecodeOp::Max: pushFloat(std::max(a, b)); break;
    case BytecodeOp::Less: stack_.push_back(a < b ? kTrue : 0u); break;
    case BytecodeOp::Greater: stack_.push_back(a > b ? kTrue : 0u); break;
    case BytecodeOp::Equal: stack_.push_back(a == b ? kTrue : 0u); break;
    case BytecodeOp::NotEqual: stack_.push_back(a != b ? kTrue : 0u); break;
    case BytecodeOp::And: stack_.push_back(truth(floatBits(a)) && truth(floatBits(b)) ? kTrue : 0u); break;
    case BytecodeOp::Or: stack_.push_back(truth(floatBits(a)) || truth(floatBits(b)) ? kTrue : 0u); break;
    case BytecodeOp::Atan2: pushFloat(std::atan2(a, b)); break;
    case BytecodeOp::Pow: pushFloat(std::pow(a, b)); break;
    // Takes the radius a and angle b and leaves two values, the cosine part below the sine part.
    case BytecodeOp::FromPolar:
        pushFloat(a * std::cos(b));
        pushFloat(a * std::sin(b));
        break;
    default: return fail("not a binary operation");
    }
    return true;
}

bool Machine::unary(std::uint16_t op)
{
    // Popped as a raw word because Not and Random work on the bits; the others use the float view.
    std::uint32_t bits = 0;
    if (!pop(bits)) {
        return false;
    }
    const float a = bitsFloat(bits);
    switch (static_cast<BytecodeOp>(op)) {
    case BytecodeOp::Neg: pushFloat(-a); break;
    case BytecodeOp::Not: stack_.push_back(truth(bits) ? 0u : kTrue); break;
    case BytecodeOp::Abs: pushFloat(std::fabs(a)); break;
    case BytecodeOp::Floor: pushFloat(std::floor(a)); break;
    case BytecodeOp::Ceil: pushFloat(std::ceil(a)); break;
    case BytecodeOp::Cos: pushFloat(std::cos(a)); break;
    case BytecodeOp::Sin: pushFloat(std::sin(a)); break;
    case BytecodeOp::Sqrt: pushFloat(std::sqrt(a)); break;
    case BytecodeOp::Tan: pushFloat(std::tan(a)); break;
    case BytecodeOp::Ln: pushFloat(std::log(a)); break;
    case BytecodeOp::Exp: pushFloat(std::exp(a)); break;
    case BytecodeOp::Exp2: pushFloat(std::exp2(a)); break;
    case BytecodeOp::Log2: pushFloat(std::log2(a)); break;
    case BytecodeOp::Random:
        if (!randomReady_) {
            return fail("Random before InitRandom");
        }
        // Drawing does not advance the state, so the same operand gives the same number until
        // InitRandom runs again.
        pushFloat(interpreterRandom(randomState_, bits));
        break;
    default: return fail("not a unary operation");
    }
    return true;
}

bool Machine::branch(std::uint32_t word)
{
    // The operand is a signed distance from the following word. At word 10, operand 0xFFFD is -3
    // and leads to word 8.
    const auto offset = static_cast<std::int16_t>(bytecodeOperand(word));
    const std::int64_t target = static_cast<std::int64_t>(pc_) + 1 + offset;
    if (target < 0 || static_cast<std::uint64_t>(target) >= words_.size()) {
        return fail("branch outside the program");
    }
    pc_ = static_cast<std::size_t>(target);
    return true;
}

// Reads the nearest texel and pushes its channels in order, the last on top. step() has already
// moved pc_ past the instruction.
bool Machine::sample(std::uint32_t word)
{
    const std::uint16_t field = bytecodeOpcodeField(word);
    const bool rgba = (field & 0xFFu) == static_cast<std::uint16_t>(BytecodeOp::SampleRgba);
    const std::uint32_t dense = bytecodeOperand(word);
    float y = 0.0f;
    float x = 0.0f;
    if (!popFloat(y) || !popFloat(x)) {
        return false;
    }
    if (dense >= env_.textures.size()) {
        return fail("no texture " + std::to_string(dense));
    }
    const BytecodeTexture& texture = env_.textures[dense];
    if (texture.channels != (rgba ? 4u : 1u)) {
        return fail("sampling instruction does not match the texture's channels");
    }
    // Scales a 0 to 1 coordinate to a texel index and clamps it to the edge. With size 4, 0.5
    // gives 2, 1.0 gives 4 and is held at 3, and -0.2 gives -1 and is held at 0.
    const auto clampIndex = [](float v, std::uint32_t size) {
        const float scaled = std::floor(v * static_cast<float>(size));
        const float clamped = std::clamp(scaled, 0.0f, static_cast<float>(size - 1));
        return static_cast<std::uint32_t>(clamped);
    };
    const std::uint32_t ix = clampIndex(x, texture.width);
    const std::uint32_t iy = clampIndex(y, texture.height);
    // Texels lie row by row with their channels together: column 2 of row 1 in a 4-wide RGBA
    // texture starts at (4 + 2) * 4 = 24.
    const std::size_t first = (static_cast<std::size_t>(iy) * texture.width + ix) * texture.channels;
    if (first + texture.channels > texture.texels.size()) {
        return fail("texture has too few texels");
    }
    for (std::uint32_t c = 0; c < texture.channels; ++c) {
        pushFloat(texture.texels[first + c]);
    }
    result_.samplingModes.push_back((field & kBytecodeSamplingModeBit) != 0 ? 1u : 0u);
    return true;
}

// Executes one instruction and moves pc_ itself, by one word, two words or a branch. A false
// return means failure; finished is set by End alone.
bool Machine::step(bool& finished)
{
    const std::uint32_t word = words_[pc_];
    const std::uint16_t field = bytecodeOpcodeField(word);
    const std::uint16_t operand = bytecodeOperand(word);
    const auto op = static_cast<BytecodeOp>(field);
    // Tested on the low byte before the switch, because the sampling mode bit in the field would
    // keep the whole value from matching the enumerator.
    if ((field & 0xFFu) == static_cast<std::uint16_t>(BytecodeOp::SampleMono) ||
        (field & 0xFFu) == static_cast<std::uint16_t>(BytecodeOp::SampleRgba)) {
        ++pc_;
        return sample(word);
    }
    // Checked here so that the cases below can read words_[pc_ + 1] without testing again.
    if (bytecodeHasExtraWord(field) && pc_ + 1 >= words_.size()) {
        return fail("missing extra word");
    }
    std::uint32_t value = 0;
    switch (op) {
    case BytecodeOp::End:
        finished = true;
        return true;
    case BytecodeOp::PushImmediate:
        stack_.push_back(words_[pc_ + 1]);
        pc_ += 2;
        return true;
    case BytecodeOp::Pop:
        ++pc_;
        return pop(value);
    case BytecodeOp::Dup:
    case BytecodeOp::Over: {
        const std::size_t need = op == BytecodeOp::Dup ? 1 : 2;
        if (stack_.size() < need) {
            return fail("stack underflow");
        }
        // Dup copies the top entry and Over the one beneath it; need is both the required height
        // and the distance from the end.
        stack_.push_back(stack_[stack_.size() - need]);
        ++pc_;
        return true;
    }
    case BytecodeOp::Load:
    case BytecodeOp::LoadInteger:
    case BytecodeOp::LoadBool:
        if (!slotIndex(operand)) {
            return false;
        }
        value = env_.slots[operand];
        // Slots hold raw words. An integer slot of 0xFFFFFFFF becomes -1.0, and a nonzero bool
        // slot becomes the full mask, so 0x80000000 is true here although truth() calls it false.
        if (op == BytecodeOp::LoadInteger) {
            value = floatBits(static_cast<float>(static_cast<std::int32_t>(value)));
        } else if (op == BytecodeOp::LoadBool) {
            value = value != 0 ? kTrue : 0u;
        }
        stack_.push_back(value);
        ++pc_;
        return true;
    case BytecodeOp::Store:
        if (!slotIndex(operand)) {
            return false;
        }
        if (stack_.empty()) {
            return fail("stack underflow");
        }
        // The value stays on the stack after the store; a program that no longer needs it must Pop
        // it.
        env_.slots[operand] = stack_.back();
        ++pc_;
        return true;
    case BytecodeOp::Jump:
        return branch(word);
    case BytecodeOp::JumpIf:
        if (!pop(value)) {
            return false;
        }
        if (truth(value)) {
            return branch(word);
        }
        ++pc_;
        return true;
    case BytecodeOp::InitRandom:
        randomReady_ = true;
        // The state is taken from the seed at this moment. A later SetSeed or AddSeed affects
        // Random only after another InitRandom.
        randomState_ = result_.seed * 0x01000193u + 0x811C9DC5u;
        ++pc_;
        return true;
    case BytecodeOp::SetSeed:
    case BytecodeOp::AddSeed:
        if (!pop(value)) {
            return false;
        }
        // The popped word is used as an integer and the sum wraps at 32 bits; a pushed 1.0 adds
        // 0x3F800000, not 1.
        result_.seed = op == BytecodeOp::SetSeed ? value : result_.seed + value;
        ++pc_;
        return true;
    case BytecodeOp::PushZero:
        stack_.push_back(0u);
        ++pc_;
        return true;
    case BytecodeOp::PushOne:
        pushFloat(1.0f);
        ++pc_;
        return true;
    case BytecodeOp::LoopBegin:
        loops_.push_back(LoopFrame{stack_.size(), words_[pc_ + 1], 0, {}});
        pc_ += 2;
        return true;
    case BytecodeOp::LoopBack: {
        if (loops_.empty()) {
            return fail("LoopBack outside a loop");
        }
        LoopFrame& frame = loops_.back();
        ++frame.passes;
        // At the limit the loop falls through with this pass's values still on the stack. A limit
        // of 3 branches back twice and leaves after the third pass.
        if (frame.limit != 0 && frame.passes >= frame.limit) {
            ++pc_;
            return true;
        }
        // Tested after the limit, so a loop whose limit equals the cap still ends normally. It
        // stops loops whose condition never lets them out.
        if (frame.passes >= env_.loopPassCap) {
            return fail("loop did not end");
        }
        if (stack_.size() < frame.depth) {
            return fail("loop body consumed values from before the loop");
        }
        // The pass's values are saved before the stack is cut, so each pass starts at the same
        // height and a later exit through the condition can still return them.
        frame.lastValues.assign(stack_.begin() + static_cast<std::ptrdiff_t>(frame.depth), stack_.end());
        stack_.resize(frame.depth);
        return branch(word);
    }
    case BytecodeOp::LoopEnd: {
        if (loops_.empty()) {
            return fail("LoopEnd outside a loop");
        }
        LoopFrame frame = std::move(loops_.back());
        loops_.pop_back();
        // A loop left at its limit already has its results above depth. At exactly depth the saved
        // ones are put back; if no pass was repeated there are none, and nothing is pushed.
        if (stack_.size() == frame.depth) {
            // Left through the condition: the last pass's values are the result.
            stack_.insert(stack_.end(), frame.lastValues.begin(), frame.lastValues.end());
        }
        ++pc_;
        return true;
    }
    default:
        break;
    }
    // Fields 25 to 34 are Abs to Exp2 and 7 to 20 are Add to Or, in the order of kNames. Neg lies
    // inside the second range, hence the !isUnary. Renumbering the opcodes means changing these
    // bounds.
    const bool isUnary = op == BytecodeOp::Neg || op == BytecodeOp::Not || op == BytecodeOp::Random ||
                         op == BytecodeOp::Log2 || (field >= 25 && field <= 34);
    const bool isBinary = (field >= 7 && field <= 20 && !isUnary) || op == BytecodeOp::Atan2 ||
                          op == BytecodeOp::FromPolar || op == BytecodeOp::Pow;
    if (!isUnary && !isBinary) {
        return fail("unknown opcode " + std::to_string(field));
    }
    ++pc_;
    return isUnary ? unary(field) : binary(field);
}

BytecodeResult Machine::run()
{
    // SetSeed and AddSeed change only this copy; the environment keeps its starting seed.
    result_.seed = env_.seed;
    bool finished = false;
    while (!finished) {
        if (pc_ >= words_.size()) {
            fail("ran past the last word without End");
            break;
        }
        if (!step(finished)) {
            break;
        }
    }
    result_.ok = finished && result_.error.empty();
    // Reaching End is not enough: a jump out of a loop that skips LoopEnd leaves its frame open
    // and is reported as an error.
    if (result_.ok && !loops_.empty()) {
        result_.ok = false;
        result_.error = "loop still open at End";
    }
    // Copied after a failure too, so a test can see how far the program got.
    result_.stack = stack_;
    return result_;
}

// Indexed by opcode number, so the order must match BytecodeOp. Only the disassembler reads it.
const char* const kNames[] = {"End",      "PushImmediate", "Pop",       "Dup",        "Over",     "Load",
                              "Store",    "Add",           "Sub",       "Mul",        "Div",      "Neg",
                              "Mod",      "Min",           "Max",       "Less",       "Greater",  "Equal",
                              "NotEqual", "And",           "Or",        "Not",        "Jump",     "JumpIf",
                              "Random",   "Abs",           "Floor",     "Ceil",       "Cos",      "Sin",
                              "Sqrt",     "Tan",           "Ln",        "Exp",        "Exp2",     "Atan2",
                              "FromPolar", "InitRandom",   "SetSeed",   "AddSeed",    "LoadInteger", "LoadBool",
                              "PushZero", "PushOne",       "SampleMono", "SampleRgba", "Log2",    "LoopBegin",
                              "LoopBack", "LoopEnd",       "Pow"};

} // namespace

// Each call gets a fresh machine, but slots written by Store remain in the environment and are
// visible to the next call that uses it.
BytecodeResult runBytecode(const std::vector<std::uint32_t>& words, BytecodeEnvironment& environment)
{
    Machine machine(words, environment);
    return machine.run();
}

std::string disassembleBytecode(const std::vector<std::uint32_t>& words)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint16_t field = bytecodeOpcodeField(words[i]);
        // Dropping the high bits lets sampling instructions find their name with either mode; the
        // mode is printed separately.
        const std::uint16_t code = field & 0xFFu;
        out << i << ": " << (code < std::size(kNames) ? kNames[code] : "?") << " " << bytecodeOperand(words[i]);
        if ((field & kBytecodeSamplingModeBit) != 0) {
            out << " mode 1";
        }
        // The extra word is data, so it is printed in brackets and skipped rather than decoded as
        // an instruction. If the program ends before it, the brackets are left out.
        if (bytecodeHasExtraWord(field) && i + 1 < words.size()) {
            out << " [0x" << std::hex << words[i + 1] << std::dec << "]";
            ++i;
        }
        out << "\n";
    }
    return out.str();
}

} // namespace TestKit
