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

#include "linker/byte_span.h"
#include "linker/node_context.h"
#include "linker/operation_tree.h"

#include <cstdint>

class FunctionGraph;
class ImageBlock;
class ImageCursor;
class JitDriverPair;
struct FunctionCodeEntry;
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

    // --- Function hand-off; defined with the function hand-off. ---
    // Reads the u32 data offset of a function graph from body, compiles it
    // (or finds it compiled) and writes its reference at cursor. local keeps
    // the result of a graph that may not be cached.
    FunctionCodeRef translateFunction(FunctionCodeEntry& local, ImageCursor& cursor, ByteSpan& body,
                                      std::uint32_t outputType);
    // The same for a function returning one float constant.
    FunctionCodeRef translateConstantFunction(ImageCursor& cursor, float value, std::uint32_t outputType);
    void compileJitFunction(FunctionCodeEntry& result, const FunctionGraph& graph, std::uint32_t outputType);
    void compileBytecodeFunction(FunctionCodeEntry& result, const FunctionGraph& graph);
    // The JIT form of a leaf parameter of width 1, 2 or 4.
    void loadJitParameter(std::uint32_t width, std::uint32_t mode, ByteSpan& reader, JitDriverPair& pair,
                          std::uint32_t slot, std::uint32_t outputType, const std::uint32_t* defaults);
    // A pixel program at the u32 data offset read from body, compiled to
    // the platform's shader; writes a block reference to the shader block.
    void translateShaderProgram(ByteSpan& body);

    NodeContext& context() { return *context_; }
    ImageCursor& cursor() { return *cursor_; }

private:
    // Kind groups, each reading its body and writing its fields in order.
    void translateKeyList(ByteSpan& body);           // 0, 1
    void translateBlend(ByteSpan& body);             // 2, 3
    void translateKind4(ByteSpan& body);             // 4, 5
    void translateKind6(ByteSpan& body);             // 6
    void translateKind7(ByteSpan& body);             // 7
    void translateOperationTreeNode(ByteSpan& body); // 8, 9
    void translateShapeOrImage(ByteSpan& body);      // 10, 11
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
    void translateUnknown(ByteSpan& body);

    // Helpers of the kind groups (defined beside them).
    void reserveBody(std::uint64_t bytes);
    void writeFunction(ByteSpan& body, std::uint32_t outputType = 0);
    void writeConstantFunction(float value, std::uint32_t outputType = 0);
    bool seedPending() const;
    void setNodeFlag(std::uint32_t flag);
    void addDependency(std::uint32_t globalIndex);
    void writeNodeLinkTo(std::uint32_t indexInGraph);
    void writeUsedSlotLinks();
    ImageBlock* externalBlock(std::uint32_t offset, std::uint64_t size);
    void writeFirstDataItem(ByteSpan& body, bool input);
    void writeSecondDataItem(ByteSpan& body, bool input);
    void translateBitmapPixels(ByteSpan& body, std::uint32_t format, std::uint32_t offset);
    void translateEncodedImage(ByteSpan& body, std::uint32_t format, std::uint32_t offset);
    void translateShapeReference(ByteSpan& body);
    void recordInputList(ByteSpan& body, std::uint32_t count);
    void compactInputSlots(ImageBlock* root, std::uint32_t count, std::uint32_t slotMode);

    // Operation trees (operation_tree.cpp).
    ImageBlock* translateOperation(std::uint64_t offset, std::uint32_t& slotMode, OperationMemo& memo);
    void translateSelector2(ImageCursor& cursor, std::uint32_t word, ByteSpan& reader, std::uint32_t& slotMode,
                            OperationMemo& memo);
    void translateSelectorN(ImageCursor& cursor, std::uint32_t word, ByteSpan& reader, std::uint8_t& byte3,
                            std::uint32_t& slotMode, OperationMemo& memo);
    std::uint8_t translateRepeater(ImageCursor& cursor, std::uint32_t word, ByteSpan& reader, std::uint8_t& byte3,
                                   std::uint32_t& slotMode, OperationMemo& memo);
    void translateLeaf(ImageCursor& cursor, std::uint32_t word, ByteSpan& reader, std::uint8_t header[4],
                       std::uint32_t& slotMode, OperationMemo& memo);
    void readOperationSeed(std::uint32_t word, ByteSpan& reader);
    void writeChild(ImageCursor& cursor, std::uint64_t at, ByteSpan& reader, std::uint32_t& slotMode,
                    OperationMemo& memo);

    std::uint32_t header() const { return header_; }
    bool colour() const { return (header_ & 1u) != 0; }

    NodeContext* context_;
    ImageCursor* cursor_;
    LinkStatistics* statistics_ = nullptr;
    std::uint32_t header_;
    std::uint64_t reservedEnd_ = 0;
};
