/*
 * Turns the nodes of an engine binary into pixel images, or records why a node has none.
 * computeOutput walks the ascending dependency closure of an output's node, and compute picks one
 * producer by node kind. Each producer reads its node's body through word and takes its image from
 * makeImage; those that read other nodes get them through linked, which serves only results
 * already computed. The results_ vector is the state they share, so nodes must be computed in
 * ascending order. A finished result is returned as it stands, so forget must be called whenever
 * the input values change.
 */
#include "platform/engine/node_computer.h"

#include "framework/render/engine_api.h"
#include "linker/emit/pixel_format.h"
#include "platform/engine/engine_byte_cursor.h"
#include "platform/engine/fnv_mix.h"
#include "platform/engine/native_jit_runner.h"
#include "platform/engine/stand_in_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace StandInEngine {

namespace {

std::uint64_t mix(std::uint64_t hash, const void* data, std::uint64_t size) { return fnvMix(hash, data, size); }

// Node kinds computed here.
constexpr std::uint32_t kShuffleKind = 7;
// In each of these pairs the odd kind is the colour form and the even one the single-channel form:
// the producers test the low bit of the kind, so 13, 33 and 41 are colour.
constexpr std::uint32_t kUniformKinds[2] = {12, 13};
constexpr std::uint32_t kBitmapKinds[2] = {32, 33};
constexpr std::uint32_t kPixelProgramKinds[2] = {40, 41};

// The CPU platforms whose binaries carry x86 machine code when JIT is on.
constexpr std::uint32_t kX86Platforms[2] = {16, 19};
// A platform outside this list counts as a GPU one when the pixel format of a bitmap payload is
// chosen.
constexpr std::uint32_t kCpuPlatforms[4] = {16, 19, 22, 27};

// Caps bits of the binary's target word.
constexpr std::uint32_t kCaps64Bit = 0x1;
// Chooses the calling convention given to NativeJitRunner: Windows x64 when set, System V when
// clear.
constexpr std::uint32_t kCapsWindowsAbi = 0x2;
constexpr std::uint32_t kCapsSse41 = 0x100;

// Node results beyond this many pixels are not computed.
constexpr std::uint32_t kMaxPixelExponent = 24;
// Variable blocks beyond this many slot words are not made.
constexpr std::uint32_t kMaxSlotExponent = 20;

// Node input slot of the pixel coordinate, and the first slot word after
// the node inputs when a binary has no inputs.
constexpr std::uint32_t kCoordinateWord = 8;
// Replaces an inputSlotBase of 0. The coordinate's two words, 8 and 9, lie below this base, so
// clearing the words above it leaves them alone.
constexpr std::uint32_t kLowSlotWords = 16;

bool isOneOf(std::uint32_t value, const std::uint32_t* list, std::size_t count)
{
    return std::find(list, list + count, value) != list + count;
}
// Takes the count from the array's type, so a list can grow without a change at its callers.
template <std::size_t N> bool isOneOf(std::uint32_t value, const std::uint32_t (&list)[N])
{
    return isOneOf(value, list, N);
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Reinterprets the bits without a numeric conversion: 0x3F800000 gives 1.0f.
float floatOf(std::uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

// A result with done set and a null image is finished too: the node was tried and failed, reason
// says why, and it is not tried again until forget().
struct NodeComputer::NodeResult {
    bool done = false;
    std::unique_ptr<NodeImage> image; // null: placeholder
    std::string reason;
};

// The parsed body of a pixel-program node. Both code fields are byte offsets into the binary's
// code block, and seedCode is used only when seeded is true.
struct NodeComputer::PixelProgram {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> images; // node per used slot
    bool seeded = false;
    std::uint32_t seedCode = 0;
};

// The binary and the view are held by pointer and reference, not copied, so both must outlive this
// object. The three per-node vectors are sized from the view's node count here and never resized.
NodeComputer::NodeComputer(const std::uint8_t* binary, std::uint64_t size, const EngineBinaryView& view)
    : binary_(binary), size_(size), view_(view), results_(view.nodes.size()), outputNode_(view.nodes.size(), false),
      readNode_(view.nodes.size(), false)
{
    for (const EngineOutputRow& row : view_.outputs) {
        // An output row may name a node that does not exist; it is skipped here, and computeOutput
        // answers it with a reason.
        if (row.node < outputNode_.size()) {
            outputNode_[row.node] = true;
        }
    }
    for (std::uint32_t n = 0; n < view_.nodes.size(); ++n) {
        for (std::uint32_t d : view_.dependenciesOf(n)) {
            // The same rule as in closureOf: a dependency that is not an earlier node is never
            // read, so it does not count as a reader's source.
            if (d < n) {
                readNode_[d] = true;
            }
        }
    }
}

NodeComputer::~NodeComputer() = default;

void NodeComputer::forget()
{
    // The images stay allocated: the next computation of the node writes
    // every pixel of one of the same shape again.
    for (NodeResult& result : results_) {
        // Clearing done is enough to force a new computation. Until that happens linked refuses
        // the node, so the old pixels in a kept image cannot pass for current ones.
        result.done = false;
        result.reason.clear();
    }
}

// Reads four bytes after a bounds check. On failure out keeps its value, so a caller that prints
// the word in its reason shows its own initial zero.
bool NodeComputer::word(std::uint64_t position, std::uint32_t& out) const
{
    if (!rangeInside(position, 4, size_)) {
        return false;
    }
    out = EngineByteCursor::load<std::uint32_t>(binary_ + position);
    return true;
}

// Collects the node and everything it reads, directly or through others, in ascending order. With
// node 5 reading 2 and 3, and 3 reading 2, the walk visits 5, 3, 2 and the result is 2, 3, 5. The
// node must be inside the binary, since it indexes seen unchecked; both callers test that first.
std::vector<std::uint32_t> NodeComputer::closureOf(std::uint32_t node) const
{
    std::vector<bool> seen(view_.nodes.size(), false);
    std::vector<std::uint32_t> stack{node};
    std::vector<std::uint32_t> closure;
    seen[node] = true;
    while (!stack.empty()) {
        const std::uint32_t n = stack.back();
        stack.pop_back();
        closure.push_back(n);
        for (std::uint32_t d : view_.dependenciesOf(n)) {
            // Nodes read only earlier nodes; anything else is left out.
            if (d < n && !seen[d]) {
                // Marked when pushed, not when popped, so a node with several readers enters the
                // stack once.
                seen[d] = true;
                stack.push_back(d);
            }
        }
    }
    // Since nodes read only smaller numbers, ascending order puts every source before its readers.
    // The binary search in placeholderSeed needs the sorted order as well.
    std::sort(closure.begin(), closure.end());
    return closure;
}

NodeComputer::Outcome NodeComputer::computeOutput(std::uint32_t output, const std::vector<InputValue>& inputs,
                                                  StandInContext& context)
{
    Outcome outcome;
    if (output >= view_.outputs.size() || view_.outputs[output].node >= results_.size()) {
        outcome.reason = "the output's node is not in the binary";
        return outcome;
    }
    const std::uint32_t node = view_.outputs[output].node;
    // A failed node does not end the loop. Its readers are still tried, and the ones that link to
    // it take over its reason.
    for (std::uint32_t n : closureOf(node)) {
        // A node shared with an output computed earlier is already done and is not run again.
        if (!results_[n].done) {
            compute(n, inputs, context);
        }
    }
    // The pointer is borrowed from results_. After forget() the next computation of the node may
    // overwrite the same image or free it, so callers must not hold it across that.
    outcome.image = results_[node].image.get();
    outcome.reason = results_[node].reason;
    return outcome;
}

std::uint64_t NodeComputer::placeholderSeed(std::uint32_t output, const std::vector<InputValue>& inputs) const
{
    std::uint64_t hash = kFnvOffset;
    if (output >= view_.outputs.size() || view_.outputs[output].node >= view_.nodes.size()) {
        // An output without a node gets this fixed seed, whatever the inputs are.
        return hash;
    }
    // Only the output's own graph counts, and nothing of where the link put
    // it: the shape of the nodes it reads (their kinds and sizes), then the
    // values of the inputs they consume, in their order. Two graphs of one
    // package linked into one binary give equal placeholders for equal
    // inputs.
    const std::vector<std::uint32_t> closure = closureOf(view_.outputs[output].node);
    const std::uint64_t nodes = closure.size();
    // The count goes in first, so the hash depends on where the node shapes end and the input
    // values begin.
    hash = mix(hash, &nodes, sizeof nodes);
    for (std::uint32_t n : closure) {
        const EngineNodeEntry& entry = view_.nodes[n];
        const std::uint8_t shape[2] = {entry.kindByte, entry.sizeByte};
        hash = mix(hash, shape, sizeof shape);
    }
    // Counts consumed inputs only, so unrelated inputs do not shift the numbering: if just rows 1
    // and 3 are consumed, they are hashed with ranks 0 and 1.
    std::uint64_t rank = 0;
    // Both bounds are needed because the caller may pass fewer values than the binary has input
    // rows.
    for (std::size_t i = 0; i < view_.inputs.size() && i < inputs.size(); ++i) {
        const EngineInputRow& row = view_.inputs[i];
        const bool consumed =
            row.manyConsumers() || std::any_of(row.consumers.begin(), row.consumers.end(), [&](std::uint32_t c) {
                return std::binary_search(closure.begin(), closure.end(), c);
            });
        if (!consumed) {
            continue;
        }
        const InputValue& input = inputs[i];
        hash = mix(hash, &rank, sizeof rank);
        ++rank;
        hash = mix(hash, input.words, sizeof input.words);
        hash = mix(hash, &input.imageHash, sizeof input.imageHash);
        // Each text element counts as 4 bytes. The length follows, so an empty text still adds to
        // the hash and the end of a longer one is marked.
        hash = mix(hash, input.text.data(), 4 * input.text.size());
        const std::uint64_t length = input.text.size();
        hash = mix(hash, &length, sizeof length);
    }
    return hash;
}

void NodeComputer::compute(std::uint32_t node, const std::vector<InputValue>& inputs, StandInContext& context)
{
    NodeResult& result = results_[node];
    // Set before the producer runs and left set when it fails, so a node without pixels costs one
    // attempt per forget().
    result.done = true;
    const std::uint32_t kind = view_.nodes[node].kind();
    std::string reason;
    std::unique_ptr<NodeImage> image;
    if (isOneOf(kind, kUniformKinds)) {
        image = uniform(node, inputs, reason);
    } else if (isOneOf(kind, kBitmapKinds)) {
        image = bitmap(node, inputs, context, reason);
    } else if (kind == kShuffleKind) {
        image = shuffle(node, reason);
    } else if (isOneOf(kind, kPixelProgramKinds)) {
        image = pixelProgram(node, inputs, reason);
    } else {
        reason = "node " + std::to_string(node) + " is of kind " + std::to_string(kind) +
                 ", whose pixels the binary does not define";
    }
    // makeImage may have moved the old image out of this slot. This assignment puts it back,
    // replaces it with a new one or, after a failure, frees it so that linked finds no image.
    result.image = std::move(image);
    result.reason = result.image ? std::string() : reason;
}

std::unique_ptr<NodeImage> NodeComputer::makeImage(std::uint32_t node, bool colour, std::uint32_t depth,
                                                   std::string& reason)
{
    const EngineNodeEntry& entry = view_.nodes[node];
    // The exponents add up to the logarithm of the pixel count: 12 and 12 give 2^24 pixels and
    // pass, 13 and 12 are refused before anything is allocated.
    if (entry.firstSizeExponent() + entry.secondSizeExponent() > kMaxPixelExponent) {
        reason = "node " + std::to_string(node) + " is larger than the stand-in computes";
        return nullptr;
    }
    // Both flags are part of the shape test below, so a kept image is reused only if it also suits
    // how the node is used.
    const NodeImageUse use{readNode_[node], outputNode_[node]};
    std::unique_ptr<NodeImage>& previous = results_[node].image;
    if (previous && previous->fits(entry.firstSizeExponent(), entry.secondSizeExponent(), colour, depth, use)) {
        // This empties the node's slot in results_ until compute stores the returned image again,
        // so a producer must pass the image on and not drop it.
        return std::move(previous);
    }
    try {
        return std::make_unique<NodeImage>(entry.firstSizeExponent(), entry.secondSizeExponent(), colour, depth, use);
    } catch (const std::bad_alloc&) {
        reason = "node " + std::to_string(node) + ": no memory for its image";
        return nullptr;
    }
}

const NodeImage* NodeComputer::linked(std::uint32_t node, std::uint32_t link, std::string& reason) const
{
    // Refusing the node itself and later ones also keeps the index into results_ in range,
    // whatever link the binary holds.
    if (link >= node) {
        reason = "node " + std::to_string(node) + " links node " + std::to_string(link) + ", which is not earlier";
        return nullptr;
    }
    const NodeResult& source = results_[link];
    // A link absent from the dependency list is not in the closure, so nothing ensures that it was
    // computed before this node.
    if (!source.done) {
        reason = "node " + std::to_string(node) + " links node " + std::to_string(link) +
                 ", which its dependency list leaves out";
        return nullptr;
    }
    if (!source.image) {
        // The source's own reason is appended, so along a chain of failed nodes the first cause
        // reaches the output's reason.
        reason = "node " + std::to_string(node) + " reads node " + std::to_string(link) + ": " + source.reason;
        return nullptr;
    }
    return source.image.get();
}

// ---- Uniform nodes (kinds 12, 13) -------------------------------------------

std::unique_ptr<NodeImage> NodeComputer::uniform(std::uint32_t node, const std::vector<InputValue>& inputs,
                                                 std::string& reason)
{
    const EngineNodeEntry& entry = view_.nodes[node];
    const bool colour = (entry.kind() & 1) != 0;
    // Flag byte A packs the value mode in bits 0 and 1, the extra-bytes flag in bit 2 and the
    // depth in bits 3 and 4: 0x0D means mode 1, extra bytes present, depth 1.
    const std::uint32_t valueMode = entry.flagByteA & 3u;
    const std::uint32_t depth = (entry.flagByteA >> 3) & 3u;
    // Header, the node function's reference (B bit 7), 8 extra bytes (A bit 2).
    std::uint64_t at = entry.offset + 4;
    // The optional fields stand before the value, so both must be skipped in turn. With both
    // present the value starts 4 + 4 + 8 = 16 bytes into the node.
    at += (entry.flagByteB & 0x80) != 0 ? 4 : 0;
    at += (entry.flagByteA & 0x04) != 0 ? 8 : 0;
    const std::string name = "uniform node " + std::to_string(node);
    Rgba value{0, 0, 0, 1};
    std::uint32_t w[4] = {};
    switch (valueMode) {
    case 1: // constant
        // A colour constant is four consecutive floats, a single-channel one just the first.
        for (std::uint32_t c = 0; c < (colour ? 4u : 1u); ++c) {
            if (!word(at + 4 * c, w[c])) {
                reason = name + ": its value lies outside the binary";
                return nullptr;
            }
            value[c] = floatOf(w[c]);
        }
        break;
    case 3: // packed colour
        if (!colour || !word(at, w[0])) {
            reason = name + ": its packed value lies outside the binary";
            return nullptr;
        }
        for (std::uint32_t c = 0; c < 4; ++c) {
            // Component 0 is the lowest byte: 0xFF000080 gives 128/255, about 0.502, for component
            // 0 and 1.0 for component 3.
            value[c] = static_cast<float>((w[0] >> (8 * c)) & 0xFF) / 255.0f;
        }
        break;
    case 2: { // value function, run once
        // Must come before the code offset is tested and the call is built, because both rely on a
        // code block that is present and inside the binary.
        if (!machineCodeRuns(reason)) {
            reason = name + ": " + reason;
            return nullptr;
        }
        std::uint32_t code = 0;
        if (!word(at, code) || !codeOffsetValid(code)) {
            reason = name + ": its value function's code offset " + hex(code) + " is not a function in the code block";
            return nullptr;
        }
        const JitCall call = codeCall(code, inputs);
        const bool windows = (view_.targetCaps & kCapsWindowsAbi) != 0;
        // The call's image table stays empty here: a value function is run with the constant pool
        // and the input values alone.
        NativeJitRunner runner(windows ? JitMachine::X64Windows : JitMachine::X64SystemV, call);
        if (!runner.ok()) {
            reason = name + ": " + runner.error();
            return nullptr;
        }
        runner.run();
        for (std::uint32_t c = 0; c < (colour ? 4u : 1u); ++c) {
            value[c] = floatOf(runner.outputs()[c]);
        }
        break;
    }
    // The mode has two bits, so only mode 0 arrives here.
    default: reason = name + " has no value"; return nullptr;
    }
    if (!colour) {
        // A single value is spread over the three colour channels with full alpha: 0.25 becomes
        // 0.25, 0.25, 0.25, 1.
        value = {value[0], value[0], value[0], 1.0f};
    }
    std::unique_ptr<NodeImage> image = makeImage(node, colour, depth, reason);
    if (image) {
        image->fill(value);
    }
    return image;
}

// ---- Bitmap nodes (kinds 32, 33) ---------------------------------------------

std::unique_ptr<NodeImage> NodeComputer::bitmap(std::uint32_t node, const std::vector<InputValue>& inputs,
                                                StandInContext& context, std::string& reason)
{
    const EngineNodeEntry& entry = view_.nodes[node];
    const bool colour = (entry.kind() & 1) != 0;
    // Bitmap nodes keep the depth in the top two bits of flag byte B, while the other kinds here
    // keep it in flag byte A.
    const std::uint32_t depth = (entry.flagByteB >> 6) & 3u;
    const std::string name = "bitmap node " + std::to_string(node);
    // One word with two meanings: when bit 3 of flag byte A is set its low 16 bits are an input
    // slot, otherwise the whole word is a payload index.
    std::uint32_t field = 0;
    if (!word(entry.offset + 4, field)) {
        reason = name + ": its body lies outside the binary";
        return nullptr;
    }
    if ((entry.flagByteA & 0x08) != 0) {
        // The image of a graph input, by its engine slot.
        const std::uint16_t slot = static_cast<std::uint16_t>(field);
        const EngineTextureDescription* texture = nullptr;
        // Kept apart from texture so that a slot with no image input and an image input with
        // nothing pushed get different reasons.
        bool found = false;
        for (std::size_t i = 0; i < view_.inputs.size() && i < inputs.size(); ++i) {
            // The first row that matches wins. Slot number alone is not enough: the row must also
            // be an image and not the shared built-in input.
            if (view_.inputs[i].slot == slot && view_.inputs[i].valueType == kImageValueType &&
                view_.inputs[i].uid != kSharedBuiltinInputUid) {
                texture = inputs[i].image;
                found = true;
                break;
            }
        }
        if (!found) {
            reason = name + " reads slot " + std::to_string(slot) + ", which is no image input";
            return nullptr;
        }
        if (texture == nullptr) {
            reason = name + ": no image was pushed for its input";
            return nullptr;
        }
        auto lock = context.callback<Korvane::Details::InputImageLockCallback>(Korvane::Details::kCallbackInputImageLock);
        auto unlock =
            context.callback<Korvane::Details::InputImageUnlockCallback>(Korvane::Details::kCallbackInputImageUnlock);
        if (lock) {
            // The callback receives the address of the pointer and can change it, so the
            // description's fields are read only after this call.
            lock(nullptr, nullptr, nullptr, &texture);
        }
        const EnginePixelLayout layout = enginePixelLayout(texture->pixelFormat);
        // Declared outside the branches so that success and failure both run on to the unlock
        // below. A return between lock and unlock would leave the image locked.
        std::unique_ptr<NodeImage> image;
        if (!layout.known() || texture->pixels == nullptr || texture->width == 0 || texture->height == 0) {
            reason = name + ": the pushed image has pixel format " + std::to_string(texture->pixelFormat) +
                     " or no pixels, which the stand-in does not read";
        } else if ((image = makeImage(node, colour, depth, reason))) {
            const auto* pixels = static_cast<const std::uint8_t*>(texture->pixels);
            for (std::uint32_t y = 0; y < image->height(); ++y) {
                for (std::uint32_t x = 0; x < image->width(); ++x) {
                    // Nearest sampling that scales the pushed image to the node's size. With a 300
                    // pixel wide source and a 256 pixel wide node, x = 255 reads column 255 * 300
                    // / 256 = 298, and the result always stays below the source width. The 64-bit
                    // product cannot overflow.
                    const std::uint64_t sx = std::uint64_t{x} * texture->width / image->width();
                    const std::uint64_t sy = std::uint64_t{y} * texture->height / image->height();
                    // Source rows are read as directly following one another, with no padding
                    // between them.
                    const std::uint8_t* p = pixels + (sy * texture->width + sx) * layout.bytesPerPixel;
                    image->set(x, y, decodeEnginePixel(p, layout, texture->channelOrder));
                }
            }
        }
        if (unlock) {
            unlock(nullptr, nullptr, nullptr, texture);
        }
        return image;
    }
    if ((entry.flagByteB & 0x04) != 0) {
        reason = name + " holds an encoded image, which the stand-in does not decode";
        return nullptr;
    }
    // This index marks a bitmap without data; it is tested before the range check so that it gets
    // its own reason.
    if (field == 0xFFFFFFFFu) {
        reason = name + " has no pixel data";
        return nullptr;
    }
    if (field >= view_.payloads.size()) {
        reason = name + ": payload index " + std::to_string(field) + " is out of range";
        return nullptr;
    }
    const bool gpu = !isOneOf(view_.platformId, kCpuPlatforms);
    const std::uint32_t format = PixelFormat::bitmapTarget(gpu, colour, depth);
    const std::uint32_t bytes = PixelFormat::bytesPerPixel(format);
    const EnginePayload& payload = view_.payloads[field];
    const std::uint64_t pixelCount =
        std::uint64_t{1} << (entry.firstSizeExponent() + entry.secondSizeExponent());
    // Dividing the room avoids a product that might overflow, and the product in the second test
    // is formed only once the first has passed. A 256 by 256 bitmap at 4 bytes a pixel needs
    // 262144 bytes of room.
    if (pixelCount > payload.room / bytes || !rangeInside(payload.offset, pixelCount * bytes, size_)) {
        reason = name + ": payload " + std::to_string(field) + " is shorter than the bitmap";
        return nullptr;
    }
    std::unique_ptr<NodeImage> image = makeImage(node, colour, depth, reason);
    if (!image) {
        return nullptr;
    }
    // Runs through the payload without a jump, since its pixels are stored row by row with no
    // padding.
    const std::uint8_t* p = binary_ + payload.offset;
    for (std::uint32_t y = 0; y < image->height(); ++y) {
        for (std::uint32_t x = 0; x < image->width(); ++x, p += bytes) {
            image->set(x, y, decodeBitmapPixel(p, bytes, format));
        }
    }
    return image;
}

// ---- Channel shuffles (kind 7) -------------------------------------------------

std::unique_ptr<NodeImage> NodeComputer::shuffle(std::uint32_t node, std::string& reason)
{
    const EngineNodeEntry& entry = view_.nodes[node];
    const std::uint32_t depth = (entry.flagByteA >> 2) & 3u;
    std::uint32_t selectors = 0, first = 0, second = 0;
    if (!word(entry.offset + 4, selectors) || !word(entry.offset + 8, first) || !word(entry.offset + 12, second)) {
        reason = "shuffle node " + std::to_string(node) + ": its body lies outside the binary";
        return nullptr;
    }
    for (std::uint32_t k = 0; k < 4; ++k) {
        // All four selector bytes are checked before any pixel is made, because the loop below
        // uses them as channel indices unchecked.
        if (((selectors >> (8 * k)) & 0xFF) > 7) {
            reason = "shuffle node " + std::to_string(node) + " has selector " +
                     std::to_string((selectors >> (8 * k)) & 0xFF);
            return nullptr;
        }
    }
    const NodeImage* a = linked(node, first, reason);
    // The second link is looked up only if the first one worked, so reason keeps the first failure
    // and one null test covers both.
    const NodeImage* b = a != nullptr ? linked(node, second, reason) : nullptr;
    if (b == nullptr) {
        return nullptr;
    }
    std::unique_ptr<NodeImage> image = makeImage(node, true, depth, reason);
    if (!image) {
        return nullptr;
    }
    for (std::uint32_t y = 0; y < image->height(); ++y) {
        for (std::uint32_t x = 0; x < image->width(); ++x) {
            // The output's size goes along with the position because the two sources may have
            // sizes that differ from it and from each other.
            const Rgba fromA = a->nearest(x, y, image->width(), image->height());
            const Rgba fromB = b->nearest(x, y, image->width(), image->height());
            Rgba out;
            for (std::uint32_t k = 0; k < 4; ++k) {
                const std::uint32_t selector = (selectors >> (8 * k)) & 0xFF;
                // Selectors 0 to 3 take a channel of the first source, 4 to 7 one of the second.
                // 0x07020100 keeps channels 0, 1 and 2 of the first and takes the last from
                // channel 3 of the second.
                out[k] = selector >= 4 ? fromB[selector - 4] : fromA[selector];
            }
            image->set(x, y, out);
        }
    }
    return image;
}

// ---- Pixel programs (kinds 40, 41) ---------------------------------------------

bool NodeComputer::machineCodeRuns(std::string& reason) const
{
    // These tests concern the whole binary, not one node. Both users of machine code call this
    // before they touch a code offset.
    if (view_.jitEnabled != 1 || !view_.machineCode.placed()) {
        reason = "the binary carries no machine code (bytecode or shaders)";
        return false;
    }
    if (!isOneOf(view_.platformId, kX86Platforms)) {
        reason = "the binary's machine code is not for x86";
        return false;
    }
    if ((view_.targetCaps & kCaps64Bit) == 0) {
        reason = "the binary's machine code is 32-bit";
        return false;
    }
    // The same limit as the clamp in variableWords, so a binary that gets past this test always
    // has its full variable block.
    if (view_.slotExponent > kMaxSlotExponent) {
        reason = "the binary's slots need a larger variable block than the stand-in makes";
        return false;
    }
#if defined(__x86_64__)
    if ((view_.targetCaps & kCapsSse41) != 0 && !__builtin_cpu_supports("sse4.1")) {
        reason = "the binary's machine code needs SSE4.1, which this processor lacks";
        return false;
    }
    // codeCall copies both ranges without a check of its own, so this test is what keeps those
    // copies inside the binary.
    if (!rangeInside(view_.machineCode.offset, view_.machineCode.size, size_) ||
        !rangeInside(view_.constantPool.offset, view_.constantPool.size, size_)) {
        reason = "the code block or the constant pool lies outside the binary";
        return false;
    }
    return true;
#else
    reason = "x86-64 code runs only on an x86-64 host";
    return false;
#endif
}

bool NodeComputer::codeOffsetValid(std::uint32_t offset) const
{
    // The offset counts from the start of the code block and must be a multiple of 16: in a block
    // of 64 bytes 0x30 passes, 0x38 is misaligned and 0x40 is past the end.
    return offset % 16 == 0 && offset < view_.machineCode.size;
}

bool NodeComputer::parsePixelProgram(std::uint32_t node, PixelProgram& program, std::string& reason) const
{
    const EngineNodeEntry& entry = view_.nodes[node];
    const std::vector<std::uint32_t> dependencies = view_.dependenciesOf(node);
    // Header and the node function's reference (A bit 4); the node's 8 extra
    // bytes leave no flag, so both layouts are tried, the plain one first.
    const std::uint64_t start = entry.offset + 4 + ((entry.flagByteA & 0x10) != 0 ? 4 : 0);
    std::string firstReason;
    for (std::uint64_t extra : {0, 8}) {
        // Each layout is parsed into a fresh candidate, so a failed first attempt leaves nothing
        // behind in program.
        PixelProgram candidate;
        std::uint64_t at = start + extra;
        std::string why;
        if (!word(at, candidate.code) || !codeOffsetValid(candidate.code)) {
            why = "its code offset " + hex(candidate.code) + " is not a function in the code block";
        }
        at += 4;
        if (why.empty() && (entry.flagByteA & 0x01) != 0) {
            std::uint32_t count = 0;
            // The count may be smaller than the dependency list but not larger. This also bounds
            // dependencies[k] in the loop below, where the links must equal the list's first
            // entries in the same order.
            if (!word(at, count) || count > dependencies.size()) {
                why = "its used-slot count does not match its dependencies";
            }
            at += 4;
            for (std::uint32_t k = 0; why.empty() && k < count; ++k, at += 4) {
                std::uint32_t link = 0;
                if (!word(at, link) || link >= node || link != dependencies[k]) {
                    why = "its used-slot link " + std::to_string(k) + " does not name an earlier node it depends on";
                }
                candidate.images.push_back(link);
            }
        }
        if (why.empty() && (entry.flagByteA & 0x02) != 0) {
            candidate.seeded = true;
            if (!word(at, candidate.seedCode) || !codeOffsetValid(candidate.seedCode)) {
                why = "its seed function's code offset " + hex(candidate.seedCode) +
                      " is not a function in the code block";
            }
        }
        if (why.empty()) {
            program = std::move(candidate);
            return true;
        }
        if (firstReason.empty()) {
            // If both layouts fail, the reason reported is that of the plain one.
            firstReason = why;
        }
    }
    reason = firstReason;
    return false;
}

JitCall NodeComputer::codeCall(std::uint32_t entry, const std::vector<InputValue>& inputs) const
{
    JitCall call;
    // The whole block is copied, not one function, so entry remains the offset that the binary
    // itself uses.
    call.code.assign(binary_ + view_.machineCode.offset, binary_ + view_.machineCode.offset + view_.machineCode.size);
    call.entry = entry;
    // The pool is counted in whole words; a size of 10 bytes gives 2 words and the last 2 bytes
    // are not copied.
    call.pool.resize(view_.constantPool.size / 4);
    if (!call.pool.empty()) {
        std::memcpy(call.pool.data(), binary_ + view_.constantPool.offset, 4 * call.pool.size());
    }
    call.variables = variableWords(inputs);
    return call;
}

std::vector<std::uint32_t> NodeComputer::variableWords(const std::vector<InputValue>& inputs) const
{
    const std::uint32_t base = view_.inputSlotBase != 0 ? view_.inputSlotBase : kLowSlotWords;
    const std::uint32_t exponent = std::min<std::uint32_t>(view_.slotExponent, kMaxSlotExponent);
    // Low slots, input words, variable spaces and 16 spare words. A base of 16, 8 input words and
    // a slot exponent of 5 make 16 + 8 + 32 + 16 = 72 words.
    const std::uint64_t words = std::uint64_t{base} + view_.inputWords + (std::uint64_t{1} << exponent) + 16;
    std::vector<std::uint32_t> variables(words, 0);
    for (std::size_t i = 0; i < view_.inputs.size() && i < inputs.size(); ++i) {
        const EngineInputRow& row = view_.inputs[i];
        if (row.uid == kSharedBuiltinInputUid) {
            continue;
        }
        // The slot comes from the binary, so each store is checked against the block's end. Slots
        // that no input fills stay zero.
        for (std::uint32_t c = 0; c < componentWords(row.valueType) && row.slot + c < words; ++c) {
            variables[row.slot + c] = inputs[i].words[c];
        }
    }
    return variables;
}

std::unique_ptr<NodeImage> NodeComputer::pixelProgram(std::uint32_t node, const std::vector<InputValue>& inputs,
                                                      std::string& reason)
{
    const EngineNodeEntry& entry = view_.nodes[node];
    const bool colour = (entry.kind() & 1) != 0;
    const std::uint32_t depth = (entry.flagByteA >> 2) & 3u;
    const std::string name = "pixel-program node " + std::to_string(node);
    PixelProgram program;
    // The order matters: the parser tests code offsets against the code block, which the first
    // call has found to be present.
    if (!machineCodeRuns(reason) || !parsePixelProgram(node, program, reason)) {
        reason = name + ": " + reason;
        return nullptr;
    }
    JitCall call = codeCall(program.code, inputs);
    // The image table: the used slots' node results.
    for (std::uint32_t source : program.images) {
        const NodeImage* image = linked(node, source, reason);
        if (image == nullptr) {
            return nullptr;
        }
        if (image->texels() == nullptr) {
            reason = name + " reads node " + std::to_string(source) + ", whose texels are not kept";
            return nullptr;
        }
        JitImage table;
        // The texels are borrowed, not copied. They belong to an earlier node's result, which
        // stays in place while this node is computed.
        table.externalPixels = image->texels();
        table.size[0] = table.size[2] = static_cast<float>(image->width());
        table.size[1] = table.size[3] = static_cast<float>(image->height());
        // A mask can wrap coordinates because image sides are powers of two: at width 256 the mask
        // is 255, and column 256 wraps to 0.
        table.wrapMask[0] = table.wrapMask[2] = image->width() - 1;
        table.wrapMask[1] = table.wrapMask[3] = image->height() - 1;
        table.shift[0] = table.shift[2] = image->strideShift();
        call.images.push_back(std::move(table));
    }
    const JitMachine machine =
        (view_.targetCaps & kCapsWindowsAbi) != 0 ? JitMachine::X64Windows : JitMachine::X64SystemV;
    NativeJitRunner runner(machine, call);
    if (!runner.ok()) {
        reason = name + ": " + runner.error();
        return nullptr;
    }
    if (program.seeded) {
        // The seed function stores the node's seed into the seed slot, which
        // the program then reads at every pixel.
        JitCall seedCall = call;
        seedCall.entry = program.seedCode;
        // The seed function runs in a runner of its own, with the same variables and constants but
        // no images.
        seedCall.images.clear();
        NativeJitRunner seed(machine, seedCall);
        if (!seed.ok()) {
            reason = name + ": " + seed.error();
            return nullptr;
        }
        seed.run();
        // Must happen before the pixel loop, which never writes the seed slot again.
        std::memcpy(runner.seed(), seed.seed(), 16);
    }
    std::unique_ptr<NodeImage> image = makeImage(node, colour, depth, reason);
    if (!image) {
        return nullptr;
    }
    // The variable spaces follow the inputs' words; each pixel starts them
    // at zero.
    const std::uint32_t base = view_.inputSlotBase != 0 ? view_.inputSlotBase : kLowSlotWords;
    std::uint32_t* variables = runner.variables();
    // The limit to the block's size keeps the subtraction below from wrapping. In the 72-word
    // example the spaces start at word 24, so 48 words, or 192 bytes, are cleared for each pixel.
    const std::uint64_t firstSpaceWord = std::min<std::uint64_t>(base + view_.inputWords, runner.variableWords());
    const std::uint64_t spaceBytes = 4 * (runner.variableWords() - firstSpaceWord);
    const float width = static_cast<float>(image->width());
    const float height = static_cast<float>(image->height());
    // Fetched once, so the loop relies on each run leaving its results in this same buffer.
    const std::uint32_t* out = runner.outputs();
    // A row's values are gathered, then stored into the image at once.
    std::vector<Rgba> row(image->width());
    for (std::uint32_t y = 0; y < image->height(); ++y) {
        // Coordinates are taken at pixel centres: a side of 4 gives 0.125, 0.375, 0.625 and 0.875.
        const float v = (static_cast<float>(y) + 0.5f) / height;
        for (std::uint32_t x = 0; x < image->width(); ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / width;
            std::memcpy(&variables[kCoordinateWord], &u, 4);
            std::memcpy(&variables[kCoordinateWord + 1], &v, 4);
            // Without this a pixel would start with what the one before it left behind. The input
            // words lie below the cleared part and keep their values for the whole image.
            std::memset(variables + firstSpaceWord, 0, spaceBytes);
            runner.run();
            if (colour) {
                row[x] = {floatOf(out[0]), floatOf(out[1]), floatOf(out[2]), floatOf(out[3])};
            } else {
                // Only the first output counts for a single-channel program; the other components
                // are fixed.
                row[x] = {floatOf(out[0]), 0, 0, 1.0f};
            }
        }
        image->setRow(y, row.data());
    }
    return image;
}

} // namespace StandInEngine
