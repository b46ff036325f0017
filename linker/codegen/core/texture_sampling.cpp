// Texture reads of the sampling nodes: one sample instruction on the GPU
// targets; on the CPU targets explicit addressing into the engine's image
// buffers (linear or, on CPU-platform builds, tiles of 4 columns by 16
// rows), texel loads with conversion to float and bilinear filtering.
#include "linker/codegen/core/code_gen_base.h"

#include "linker/codegen/core/node_schedule.h"
#include "linker/function/function_compile_context.h"
#include "linker/function/function_graph.h"
#include "linker/function/ir_type_codes.h"

namespace {

// Byte offsets in an image table entry.
constexpr std::uint32_t kImageSize = 16;      // width and height as floats
constexpr std::uint32_t kImageWrapMask = 32;  // size - 1 per axis, integers
// The shift that turns a row (on CPU-platform builds a tile row) into an
// element offset: a shift by register moves every lane by one count, lane 0
// of this field (lane 1 is 0, as x86 reads the count as 64 bits), so the
// code shifts the whole vector and keeps the y lanes.
constexpr std::uint32_t kImageShift = 48;

// Fixed slots of the CPU addressing and texel scales.
constexpr std::uint32_t kSlotThird = 7;
constexpr std::uint32_t kSlotInv255 = 8;
constexpr std::uint32_t kSlotInv65535 = 9;
constexpr std::uint32_t kSlotInv32767 = 10;
constexpr std::uint32_t kSlotTileColumn = 52;   // (3, 0, 3, 0)
constexpr std::uint32_t kSlotTileRow = 53;      // (0, 15, 0, 15)
constexpr std::uint32_t kSlotTileColumns = 54;  // (-4, 0, -4, 0)
constexpr std::uint32_t kSlotTileRows = 55;     // (0, -16, 0, -16)

// Texel format codes.
constexpr std::uint32_t kFormat8 = 0;
constexpr std::uint32_t kFormat16 = 1;
constexpr std::uint32_t kFormatFloat = 2;

// The format a texel is read in, from the image node's pixel depth, its
// channel count and where the build runs: CPU engines keep one-channel
// images in 16 bits or float and colour images in 8 bits or float.
std::uint32_t texelFormat(std::uint32_t depth, bool colour, bool gpuPlatform)
{
    if (depth >= 2) {
        return kFormatFloat;
    }
    if (gpuPlatform) {
        return depth;
    }
    if (colour) {
        return depth == 0 ? kFormat8 : kFormatFloat;
    }
    return kFormat16;
}

bool isLowered(const ScheduleSlot& slot) { return (slot.flags & SlotFlag::Lowered) != 0; }

} // namespace

std::uint32_t CodeGenBase::sampleTexture(const FunctionNode& node, ScheduleNode& record)
{
    const std::uint32_t n = componentCount(node.type);
    ScheduleSlot& first = record.slots[0];
    if (first.operandCount == 0) {
        record.firstCachedValue = zeroConstant();
        return record.firstCachedValue;
    }
    const std::uint32_t texture = node.payload[0] & 0xFFFFu;
    const bool colour = context_.context != nullptr && context_.context->textureIsColour(texture);
    const auto used = [&](std::uint32_t k) { return k < record.componentCount && isLowered(record.slots[k]); };
    if (n == 4 && !colour && !used(0) && !used(1) && !used(2)) {
        // Only the alpha of a one-channel image: opaque.
        record.firstCachedValue = fixedConstant(SlotOne, 4);
        return record.firstCachedValue;
    }
    const std::uint32_t floatBits = typeFlagsOf(static_cast<std::uint32_t>(FunctionValueType::Float));
    const std::uint32_t coordinate =
        emit(IrOp::UnpackLo32, 2, inputValue(first, 0), inputValue(first, 1), kIrNone, 0, floatBits);
    const std::uint32_t filter = node.payload[1] & 1u;
    const std::uint32_t clamp = (node.payload[1] >> 1) & 1u;
    flags_ |= CodeGenFlag::SamplerStateBase << (filter + 2 * clamp);
    const std::uint32_t dense = context_.context != nullptr ? context_.context->denseIndex(texture) : 0;

    std::uint32_t result = kIrNone;
    if (isNative(IrOp::Sample)) {
        result = emit(IrOp::Sample, 4, coordinate, kIrNone, kIrNone, dense,
                      clamp << 21 | filter << IrFlag::SamplerShift);
        ProgramVector<std::uint32_t>& samplers = program_->samplers;
        if (samplers.size() <= dense) {
            samplers.resize(static_cast<std::size_t>(dense) + 1, 0);
        }
        // A texture read with several sampler states keeps the bits of each.
        samplers[dense] |= (filter != 0 ? 4u : 2u) | (clamp != 0 ? 16u : 8u) | (colour ? 0u : 32u);
    } else {
        const std::uint32_t depth = context_.context != nullptr ? context_.context->texturePixelDepth(texture) : 0;
        emit(IrOp::SelectImage, width_, kIrNone, kIrNone, kIrNone, dense);
        flags_ |= CodeGenFlag::Variables;
        result = sampleBilinear(coordinate, colour, texelFormat(depth, colour, gpuPlatform_), filter != 0,
                                clamp != 0);
    }

    // Adapt the texel to the node: grey from colour, colour from grey.
    if (colour && n < 4) {
        const std::uint32_t blue = emit(IrOp::Shuffle, 4, result, kIrNone, kIrNone, 2);
        const std::uint32_t green = emit(IrOp::Shuffle, 4, result, kIrNone, kIrNone, 1);
        const std::uint32_t sum = emit(IrOp::Add, 4, result, emit(IrOp::Add, 4, blue, green));
        result = emit(IrOp::Mul, 4, sum, fixedConstant(kSlotThird, 4));
    } else if (!colour && n == 4) {
        if (used(3)) {
            result = emit(IrOp::UnpackLo32, 4, result, fixedConstant(SlotOne, 4), kIrNone, 0, floatBits);
        }
        if (used(1) || used(2)) {
            result = emit(IrOp::Shuffle, 4, result, kIrNone, kIrNone, 0x40);
        }
    }
    record.firstCachedValue = result;
    return result;
}

std::uint32_t CodeGenBase::sampleBilinear(std::uint32_t coordinate, bool colour, std::uint32_t format, bool filter,
                                          bool clamp)
{
    const auto imageLoad = [&](std::uint32_t width, std::uint32_t offset) {
        return addLoad(*program_, width, IrKind::ImageEntry, offset, IrFlag::Reloadable);
    };
    const auto op4 = [&](IrOp op, std::uint32_t a, std::uint32_t b = kIrNone, std::uint32_t imm = 0) {
        return emit(op, 4, a, b, kIrNone, imm);
    };
    // Texel space; with filtering relative to the texel centres.
    std::uint32_t p = op4(IrOp::Mul, coordinate, imageLoad(2, kImageSize));
    p = filter ? op4(IrOp::Sub, p, fixedConstant(SlotHalf, 4)) : op4(IrOp::Add, p, zeroConstant());
    // Truncation, one less wherever the sign bit is set.
    std::uint32_t i = op4(IrOp::IAdd, op4(IrOp::FloatToInt, p), op4(IrOp::SarImm, p, kIrNone, 31));
    std::uint32_t weights = kIrNone;
    if (filter) {
        weights = op4(IrOp::Sub, p, op4(IrOp::IntToFloat, i));
        i = op4(IrOp::UnpackLo64, i, op4(IrOp::ISub, i, onesConstant()));
    }
    if (clamp) {
        i = integerClamp(i, imageLoad(4, kImageWrapMask), 4);
    }
    const std::uint32_t axisWidth = filter ? 4 : 2;
    i = op4(IrOp::And, i, imageLoad(axisWidth, kImageWrapMask));

    // Element index of each texel: lane 0 (x0, y0), 1 (x1, y0), 2 (x1, y1),
    // 3 (x0, y1).
    std::uint32_t other = kIrNone;
    if (gpuPlatform_) {
        const std::uint32_t shifted = op4(IrOp::ShlVar, i, imageLoad(axisWidth, kImageShift));
        if (filter) {
            other = op4(IrOp::Shuffle, shifted, kIrNone, 0xF5);
            i = op4(IrOp::Shuffle, i, kIrNone, 0x28);
        } else {
            other = op4(IrOp::Shuffle, shifted, kIrNone, 1);
        }
    } else {
        const auto masked = [&](std::uint32_t slot) { return op4(IrOp::And, i, fixedConstant(slot, 4)); };
        std::uint32_t a = op4(IrOp::Or, masked(kSlotTileColumn), op4(IrOp::ShlImm, masked(kSlotTileRow), kIrNone, 2));
        a = op4(IrOp::Or, a, op4(IrOp::ShlImm, masked(kSlotTileColumns), kIrNone, 4));
        i = op4(IrOp::Or, a, op4(IrOp::ShlVar, masked(kSlotTileRows), imageLoad(2, kImageShift)));
        other = op4(IrOp::Shuffle, i, kIrNone, 0x39);
    }
    const std::uint32_t texels = op4(IrOp::Or, i, other);

    std::uint32_t r = loadTexel(texels, 0, colour, format);
    if (filter) {
        const std::uint32_t one = fixedConstant(SlotOne, 4);
        const std::uint32_t fx = colour ? op4(IrOp::Shuffle, weights, kIrNone, 0) : weights;
        const std::uint32_t top = op4(IrOp::Add, op4(IrOp::Mul, r, op4(IrOp::Sub, one, fx)),
                                      op4(IrOp::Mul, loadTexel(texels, 1, colour, format), fx));
        const std::uint32_t bottom = op4(IrOp::Add, op4(IrOp::Mul, loadTexel(texels, 3, colour, format),
                                                        op4(IrOp::Sub, one, fx)),
                                         op4(IrOp::Mul, loadTexel(texels, 2, colour, format), fx));
        const std::uint32_t fy = op4(IrOp::Shuffle, weights, kIrNone, 0x55);
        r = op4(IrOp::Add, op4(IrOp::Mul, top, op4(IrOp::Sub, one, fy)), op4(IrOp::Mul, bottom, fy));
    }
    switch (format) {
    case kFormat8:
        return op4(IrOp::Mul, r, fixedConstant(kSlotInv255, 4));
    case kFormat16:
        return op4(IrOp::Mul, r, fixedConstant(gpuPlatform_ ? kSlotInv65535 : kSlotInv32767, 4));
    default:
        return r;
    }
}

std::uint32_t CodeGenBase::loadTexel(std::uint32_t texels, std::uint32_t lane, bool colour, std::uint32_t format)
{
    if (lane != 0 && !target_.indirectLaneInImmediate) {
        texels = emit(IrOp::Shuffle, 4, texels, kIrNone, kIrNone, lane);
    }
    const std::uint32_t channels = colour ? 4 : 1;
    std::uint32_t v =
        emit(IrOp::LoadIndirect, channels, texels, kIrNone, kIrNone, ((1u << format) * channels) | lane << 8);
    if (format != kFormatFloat) {
        if (colour && format == kFormat8) {
            v = emit(IrOp::UnpackLo8, 4, v, zeroConstant());
        }
        if (colour) {
            v = emit(IrOp::UnpackLo16, 4, v, zeroConstant());
        }
        v = emit(IrOp::IntToFloat, 4, v);
    }
    if (colour && format == kFormat8 && openGlPlatform_) {
        // Exchange the first and third channels.
        v = emit(IrOp::Shuffle, 4, v, kIrNone, kIrNone, 0xC6);
    }
    return v;
}
