// Translates one node of a graph assembly into its engine node block: a
// 4-byte engine node header followed by a kind-specific body of parameters,
// node links, input references and references to further blocks (pixel data,
// key lists, shape programs, data items, operation trees, compiled functions).
//
// Use: construct on the node's context (whose cursor is open on the node's
// block), translate the body that follows the header word, then finish.
//
// Every size taken from the data chunk (counts, lengths, pixel and point
// counts) is bounded by the bytes the chunk really holds before anything is
// reserved, allocated or copied, and every kind reserves the most its body
// can write (debug builds check that no writer passes the reserved end).
#pragma once

#include "linker/base/byte_span.h"
#include "linker/emit/function_hand_off.h"
#include "linker/emit/node_context.h"
#include "linker/emit/operation_tree.h"

#include <cstdint>

class ImageBlock;
class ImageCursor;
struct LinkStatistics;

class NodeTranslator {
public:
    // Result codes of the parameter translators.
    static constexpr std::uint32_t kNothing = 0;
    static constexpr std::uint32_t kConstant = 1;
    static constexpr std::uint32_t kFunction = 2;
    static constexpr std::uint32_t kPackedOrLinked = 3;

    // Node record flag set when a parameter is a function whose node needs
    // its dependencies re-evaluated.
    static constexpr std::uint32_t kNodeFlagFunctionParameter = 0x40;
    // Node record flag set when an operation tree renumbered its input slots.
    static constexpr std::uint32_t kNodeFlagCompactSlots = 4;

    // Records the cursor's block as the node's block, writes the header
    // placeholder and sets the context's header bytes from the header word.
    explicit NodeTranslator(NodeContext& context);

    // Translates the body (the node's bytes after its header word).
    void translate(ByteSpan& body, LinkStatistics& statistics);
    // Closes the cursor and writes the four header bytes at block offset 0.
    void finish();

    // Field copies: bounded reads from the body, written to the node block.
    void copyBytes4(ByteSpan& body);
    void copyHalfwords2(ByteSpan& body);
    void copyHalfwords4(ByteSpan& body);
    void copyWord(ByteSpan& body);
    void copyWords2(ByteSpan& body);
    void copyWords4(ByteSpan& body);

    // Parameter translators: m & 3 = 1 constant words, 2 a function
    // reference, otherwise nothing. They answer kNothing, kConstant,
    // kFunction or kPackedOrLinked.
    std::uint32_t translateScalarParameter(ByteSpan& body, std::uint32_t mode);
    std::uint32_t translatePairParameter(ByteSpan& body, std::uint32_t mode);
    std::uint32_t translateQuadParameter(ByteSpan& body, std::uint32_t mode);
    // Colour kinds: as quad, and a mode of exactly 3 copies a packed colour.
    // Greyscale kinds: as scalar.
    std::uint32_t translateValueParameter(ByteSpan& body, std::uint32_t mode);
    // As the value parameter, but m & 3 = 3 writes a node link.
    std::uint32_t translateValueOrLink(ByteSpan& body, std::uint32_t mode);
    // width 1, 2 or 4 words: m & 3 = 0 writes the defaults, 1 copies the
    // words, 2 and 3 write nothing.
    void translateDefaultedParameter(ByteSpan& body, std::uint32_t width, std::uint32_t mode,
                                     const std::uint32_t* defaults);
    // m & 3 = 2: function; otherwise with a seed pending a constant function
    // of the body's f32 (m & 3 = 1) or of the default; otherwise m & 3 = 1
    // copies the f32.
    std::uint32_t translateFloatParameter(ByteSpan& body, bool seedPending, std::uint32_t mode, float defaultValue);

    // u32 placeholder with a node-index fix-up to an earlier node of the
    // graph (the graph's first node when the index is not earlier); the
    // target joins the node's dependencies. Answers the raw source index.
    std::uint32_t translateNodeLink(ByteSpan& body);
    // u32 placeholder with an input fix-up to the renamed uid; the node
    // becomes a consumer of the input.
    std::uint32_t translateInputReference(ByteSpan& body);
    // Seed, node function (header bit 16) and 8 extra bytes (header bit 17).
    void translateCommonTail(ByteSpan& body);
    // The common tail, then a pair parameter with mode h26-27.
    void translateCommonTailWithPair(ByteSpan& body);
    // A new block holding the engine form of the shape program in data.
    ImageBlock* translateShapeProgram(ByteSpan data);

    // Translates the operation at the u32 data offset read from reader into
    // its block (null for none). slotMode is shared by the whole tree; memo
    // holds the operations already translated (or in progress) of the tree.
    ImageBlock* translateReference(ByteSpan& reader, std::uint32_t& slotMode, OperationMemo& memo);

    // Function references through the function hand-off: the graph at the
    // u32 data offset read from body, or a float constant, written at cursor.
    FunctionCodeRef translateFunction(ImageCursor& cursor, ByteSpan& body, std::uint32_t outputType);
    FunctionCodeRef translateConstantFunction(ImageCursor& cursor, float value, std::uint32_t outputType);

    NodeContext& context() { return *context_; }
    ImageCursor& cursor() { return *cursor_; }

private:
    // Operation header bytes {flags X, flags Y, byte 2, byte 3}.
    struct OperationHeader {
        std::uint8_t x = 0;
        std::uint8_t y = 0;
        std::uint8_t byte2 = 0;
        std::uint8_t byte3 = 0;
    };
    // What a leaf read before its parameters.
    struct LeafParameters {
        std::uint32_t word = 0;
        std::uint32_t extra = 0;
        std::uint32_t slot = 0;
        bool dynamic = false;
        // The parameter data, after the leaf's seed.
        ByteSpan data;
        bool present = false;
    };

    void dispatch(ByteSpan& body);

    // Kind groups, each reading its body and writing its fields in order
    // (node_translator_kinds.cpp, node_translator_data.cpp).
    void translateKeyListNode(ByteSpan& body);       // 0, 1
    void translateKind2(ByteSpan& body);             // 2, 3
    void translateKind4(ByteSpan& body);             // 4, 5
    void translateKind6(ByteSpan& body);             // 6
    void translateKind7(ByteSpan& body);             // 7
    void translateOperationTreeNode(ByteSpan& body); // 8, 9
    void translateKind10(ByteSpan& body);            // 10, 11
    void translateUniform(ByteSpan& body);           // 12, 13
    void translateKind14(ByteSpan& body);            // 14, 15
    void translateKind16(ByteSpan& body);            // 16, 17
    void translateKind18(ByteSpan& body);            // 18, 19
    void translateKind20(ByteSpan& body);            // 20, 21
    void translateKind22(ByteSpan& body);            // 22, 23
    void translateKind24(ByteSpan& body);            // 24, 25
    void translateKind26(ByteSpan& body);            // 26, 27
    void translateKind29(ByteSpan& body);            // 29
    void translateKind30(ByteSpan& body);            // 30, 31
    void translateBitmap(ByteSpan& body);            // 32, 33
    void translateDataItems(ByteSpan& body);         // 34, 35
    void translateKind37(ByteSpan& body);            // 37
    void translateKind38(ByteSpan& body);            // 38, 39
    void translatePixelProgram(ByteSpan& body);      // 40, 41
    void translateKind42(ByteSpan& body);            // 42, 43
    void translatePointList(ByteSpan& body);         // 44, 45
    void translateUnknown(ByteSpan& body);           // 28, 36, above 45

    // Reserves the most the body can write from the current position.
    void reserveBody(std::uint64_t bytes);
    // Debug builds: no writer went past the reserved end.
    void checkReserve() const;

    void writeFunction(ByteSpan& body, std::uint32_t outputType = CodeGenOutput::kNodeFunction);
    void writeConstantFunction(float value, std::uint32_t outputType = CodeGenOutput::kNodeFunction);
    void writeFloat(float value);
    void putZeros(std::uint32_t count);
    bool seedPending() const;
    void setNodeFlag(std::uint32_t flag);
    // The index a node link refers to: index when it names an earlier node
    // of the graph, else 0.
    std::uint32_t linkedIndex(std::uint32_t index) const;
    void writeNodeLinkTo(std::uint32_t index);
    std::uint32_t linkedNodeKind(std::uint32_t index);
    std::uint32_t firstNode() const;
    ByteSpan dataAt(std::uint64_t offset) const;
    std::uint32_t platformId() const;
    bool jitEngine() const;
    bool gpuEngine() const;

    // A block over size bytes of data; zero bytes when data holds fewer.
    ImageBlock* chunkBlock(ByteSpan data, std::uint64_t size);
    void translateShapeReference(ByteSpan& body);
    void writeShapeCommand(ImageCursor& out, std::uint32_t command, ByteSpan& data);
    void writeFirstDataItem(ByteSpan& body, bool input);
    void writeSecondDataItem(ByteSpan& body, bool input);
    void translateBitmapPixels(std::uint32_t format, std::uint32_t offset);
    void translateEncodedImage(ByteSpan& body, std::uint32_t format, std::uint32_t offset);
    void recordInputList(ByteSpan& body, std::uint32_t count);
    std::uint32_t inputListEntry(std::uint32_t slot) const;
    void writeUsedSlotLinks();

    // Operation trees (operation_tree.cpp).
    ImageBlock* translateOperation(std::uint32_t offset, std::uint32_t& slotMode, OperationMemo& memo);
    void readOperationSeed(std::uint32_t word, ByteSpan& reader);
    void writeChildAt(ImageCursor& out, std::uint64_t position, ByteSpan& reader, std::uint32_t& slotMode,
                      OperationMemo& memo);
    // Each answers the end of its block.
    std::uint64_t translateSelector2(ImageCursor& out, std::uint32_t word, ByteSpan& reader, OperationHeader& header,
                                     std::uint32_t& slotMode, OperationMemo& memo);
    std::uint64_t translateSelectorN(ImageCursor& out, std::uint32_t word, ByteSpan& reader, OperationHeader& header,
                                     std::uint32_t& slotMode, OperationMemo& memo);
    std::uint64_t translateRepeater(ImageCursor& out, std::uint32_t word, ByteSpan& reader, OperationHeader& header,
                                    std::uint32_t& slotMode, OperationMemo& memo);
    std::uint64_t translateLeaf(ImageCursor& out, std::uint32_t word, ByteSpan& reader, OperationHeader& header,
                                std::uint32_t& slotMode, OperationMemo& memo);
    void translateLeafParameters(ImageCursor& out, LeafParameters& params, OperationHeader& header,
                                 std::uint32_t slotMode);
    ImageBlock* jitConstantBlock(LeafParameters& params);
    std::uint32_t jitProgram(LeafParameters& params);
    ImageBlock* bytecodeParameterBlock(LeafParameters& params, OperationHeader& header, std::uint32_t slotMode);
    void compactInputSlots(ImageBlock* root, std::uint32_t count, std::uint32_t slotMode);

    // Header bits from of width count.
    std::uint32_t field(unsigned from, unsigned count) const { return bits(header_, from, count); }
    static std::uint32_t bits(std::uint32_t value, unsigned from, unsigned count)
    {
        return (value >> from) & ((1u << count) - 1u);
    }
    bool colour() const { return (header_ & 1u) != 0; }
    void flagA(std::uint32_t value) { context_->engineHeader[2] |= static_cast<std::uint8_t>(value); }
    void flagB(std::uint32_t value) { context_->engineHeader[3] |= static_cast<std::uint8_t>(value); }

    NodeContext* context_;
    ImageCursor* cursor_;
    FunctionHandOff handOff_;
    LinkStatistics* statistics_ = nullptr;
    std::uint32_t header_;
    std::uint64_t reservedEnd_ = 0;
    // Operation records being translated, from the root down.
    std::uint32_t depth_ = 0;
};
