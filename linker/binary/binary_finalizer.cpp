// The last emit step: decides which nodes the engine binary keeps and
// numbers them, packs the live inputs into engine slots, writes the root
// block (header, output rows, node table, target word, section references,
// dependency lists, input rows), lays out every referenced block behind it,
// appends the payload section and resolves the remaining fix-ups.
#include "linker/binary/binary_finalizer.h"

#include "linker/emit/binary_emitter.h"

#include "linker/binary/duplicate_eliminator.h"
#include "linker/binary/input_slot_packing.h"
#include "linker/image/binary_fixup_kinds.h"
#include "linker/image/image_block.h"
#include "linker/linker.h"
#include "linker/workspace/assembly_record.h"
#include "linker/workspace/link_environment.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>

namespace {

// Node record flags read and set here.
constexpr std::uint32_t kKept = 0x01;
// Set by the node translator on a node that compacts its input slots.
constexpr std::uint32_t kCompactsSlots = 0x04;
constexpr std::uint32_t kReadByCompacting = 0x08;
constexpr std::uint32_t kResultKept = 0x10;
constexpr std::uint32_t kRead = 0x20;
// Set by the node translator; cleared when the node gained dependencies on
// graph variables.
constexpr std::uint32_t kFunctionParameter = 0x40;

constexpr std::uint32_t kDropped = 0xFFFFFFFFu;
constexpr std::uint32_t kBuiltinInputUid = 0x80000000u;
// Consumer count field value for "this many or more, not listed".
constexpr std::uint32_t kManyConsumers = 4095;

// Bits the binary adds to a kept node's engine header.
constexpr std::uint8_t kKindByteReadByCompacting = 0x80;
constexpr std::uint8_t kFlagByteResultNotKept = 0x40;

constexpr std::uint16_t kFormatWordBase = 0x90;
constexpr std::uint64_t kRootAlignment = 4;
constexpr std::uint64_t kInputDefaultsAlignment = 16;
constexpr std::uint64_t kConstantPoolAlignment = 16;
constexpr std::uint64_t kPayloadTableAlignment = 8;
constexpr std::uint64_t kPayloadAlignment = 64;
// Fixed root fields: format word, E, N, target word, three size/offset
// pairs, payload count, table and section offsets, D, slot exponent, its
// pad byte and I.
constexpr std::uint64_t kRootFixedBytes = 56;
// How many items ahead the walks over fix-ups and node records fetch what
// they will read, so memory has answered by then in a large binary. The
// node walks do little per node and look further ahead; the header patch
// fetches a node's block first and its header bytes once the block is in.
constexpr std::size_t kPrefetchDistance = 8;
constexpr std::size_t kNodePrefetchDistance = 32;
constexpr std::size_t kBlockPrefetchDistance = 64;

// Kind groups: what a node of the kind, and each node it reads, are marked
// with. Group 0 marks its dependencies read; group 1 also marks their
// results kept; group 2 marks its own result kept as well.
struct KindGroupRange {
    std::uint8_t first;
    std::uint8_t last;
    std::uint8_t group;
};
constexpr KindGroupRange kKindGroups[] = {
    {0, 1, 0},   {2, 3, 1},   {4, 6, 0},   {7, 7, 1},   {8, 11, 2},  {12, 13, 0},
    {14, 17, 1}, {18, 23, 2}, {24, 27, 1}, {28, 28, 2}, {29, 35, 0}, {36, 36, 2},
    {37, 39, 1}, {40, 43, 2}, {44, 45, 0}, {46, 255, 2},
};

std::uint8_t kindGroup(std::uint32_t header)
{
    const std::uint32_t kind = header & 0xFFu;
    for (const KindGroupRange& range : kKindGroups) {
        if (kind >= range.first && kind <= range.last) {
            return range.group;
        }
    }
    return 2;
}

// What the target of each resolved fix-up kind names; the field and how
// the value is stored are the kind's row in the fix-up table.
enum class FixupSource {
    blockPosition, // placed position of an image block
    finalNode,     // final index of a node, by global index
    inputSlot,     // slot of the input of a uid
    category1,     // a slot number of category 1, 2 or 3
    category2,
    category3,
    poolWord,      // pool word index of a constant
};
struct FixupSourceRow {
    std::int32_t kind;
    FixupSource source;
};
constexpr FixupSourceRow kFixupSources[] = {
    {kFixupBlockOffset, FixupSource::blockPosition},
    {kFixupNodeIndex, FixupSource::finalNode},
    {kFixupInputSlotU16, FixupSource::inputSlot},
    {kFixupCategory1U16, FixupSource::category1},
    {kFixupCategory2U16, FixupSource::category2},
    {kFixupCategory3U16, FixupSource::category3},
    {kFixupInputSlotDisplacement, FixupSource::inputSlot},
    {kFixupCategory1Displacement, FixupSource::category1},
    {kFixupCategory2Displacement, FixupSource::category2},
    {kFixupCategory3Displacement, FixupSource::category3},
    {kFixupPoolDisplacement, FixupSource::poolWord},
    {kFixupInputSlotImmediate, FixupSource::inputSlot},
    {kFixupCategory1Immediate, FixupSource::category1},
    {kFixupCategory2Immediate, FixupSource::category2},
    {kFixupCategory3Immediate, FixupSource::category3},
    {kFixupPoolImmediate, FixupSource::poolWord},
};

const FixupSourceRow* findFixupSource(std::int32_t kind)
{
    for (const FixupSourceRow& row : kFixupSources) {
        if (row.kind == kind) {
            return &row;
        }
    }
    return nullptr;
}

void storeU32At(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// ceil(log2(max(4, s)))
std::uint8_t slotExponent(std::uint64_t s)
{
    return static_cast<std::uint8_t>(std::bit_width(std::max<std::uint64_t>(s, 4) - 1));
}

class Finalizer {
public:
    Finalizer(BinaryEmitter& emitter, AlignedBytes& binary, DuplicateEliminator* eliminator)
        : e_(emitter), binary_(binary), eliminator_(eliminator)
    {
    }

    // False when the binary cannot be written as the engine reads it.
    bool run();

private:
    void eliminateDuplicates();
    void markOutputNodes();
    void markLive(std::uint32_t node);
    void numberNodes();
    void packInputs();
    bool inputHasRow(const InputSlot& input) const;
    void prepareInputRows();
    void cleanConsumers(InputSlot& input) const;
    bool fieldsFit() const;
    bool writeBinary();
    void writeOutputRows(ImageCursor& root);
    void writeSections(ImageCursor& root);
    void writeDependencies(ImageCursor& root);
    void writeInputRows(ImageCursor& root);
    void patchNodeHeaders();
    bool writePayloadSection(ImageCursor& root);
    bool resolveFixups(ImageBlock& root);
    bool fixupValue(const ImageFixup& fixup, FixupSource source, std::uint64_t& value) const;
    std::uint32_t finalIndex(std::uint32_t node) const { return e_.nodes[node].index; }
    bool outputExported(const OutputSlot& slot) const;
    // False for an input that is known but has no engine slot.
    bool uidSlot(std::uint64_t uid, std::uint64_t& slot) const;

    BinaryEmitter& e_;
    AlignedBytes& binary_;
    DuplicateEliminator* eliminator_;
    // Per node, the node it was merged into; empty when none was merged.
    LinkerVector<std::uint32_t> merged_;
    // Nodes were renumbered (a merge or an output selection applied).
    bool renumbered_ = false;
    std::uint32_t nodeCount_ = 0;
    std::uint64_t dependencyCount_ = 0;
    std::uint64_t outputRows_ = 0;
    std::uint64_t inputRows_ = 0;
    std::uint64_t inputRowBytes_ = 0;
    std::uint32_t inputWords_ = 0;
    ImageBlock* inputDefaults_ = nullptr;
    ImageBlock* payloadTable_ = nullptr;
    LinkerVector<std::uint64_t> payloadOffsets_;
    std::uint64_t payloadSectionField_ = 0;
    LinkerVector<std::uint32_t> liveStack_;
};

bool Finalizer::run()
{
    eliminateDuplicates();
    markOutputNodes();
    numberNodes();
    packInputs();
    prepareInputRows();
    if (!fieldsFit()) {
        return false;
    }
    return writeBinary();
}

void Finalizer::eliminateDuplicates()
{
    if (e_.environment == nullptr || (e_.environment->option(LINKER_OPT_DEDUP) & 3u) == 0) {
        return;
    }
    std::optional<DuplicateEliminator> own;
    DuplicateEliminator& eliminator = eliminator_ != nullptr ? *eliminator_ : own.emplace();
    eliminator.configure(*e_.environment);
    eliminator.run(std::span<NodeRecord>(e_.nodes.data(), e_.nodes.size()),
                   static_cast<std::size_t>(e_.blocks.blockCount()));
    merged_ = eliminator.remap();
}

// An output row names a node of the binary; an output whose node does not
// exist (a graph without nodes) cannot be exported.
bool Finalizer::outputExported(const OutputSlot& slot) const
{
    return (slot.flags & OutputSlot::kExported) != 0 && slot.node < e_.nodes.size();
}

void Finalizer::markOutputNodes()
{
    for (const auto& [uid, slot] : e_.outputs) {
        if (!outputExported(slot)) {
            continue;
        }
        const std::uint32_t node = merged_.empty() ? slot.node : merged_[slot.node];
        if (e_.selectionApplied != 0) {
            markLive(node);
        }
        e_.nodes[node].flags |= kResultKept;
        ++outputRows_;
    }
}

// The node and, transitively, every node it reads become kept.
void Finalizer::markLive(std::uint32_t node)
{
    liveStack_.push_back(node);
    while (!liveStack_.empty()) {
        const std::uint32_t n = liveStack_.back();
        liveStack_.pop_back();
        if (n >= e_.nodes.size() || (e_.nodes[n].flags & kKept) != 0) {
            continue;
        }
        e_.nodes[n].flags |= kKept;
        const LinkerVector<std::uint32_t>& dependencies = e_.nodes[n].dependencies;
        liveStack_.insert(liveStack_.end(), dependencies.rbegin(), dependencies.rend());
    }
}

// Kept canonical nodes get consecutive numbers in node order; a merged node
// takes its canonical node's number; a node nobody needs gets kDropped.
void Finalizer::numberNodes()
{
    renumbered_ = !merged_.empty() || e_.selectionApplied != 0;
    const auto count = static_cast<std::uint32_t>(e_.nodes.size());
    if (!renumbered_) {
        for (std::uint32_t i = 0; i < count; ++i) {
            e_.nodes[i].index = i;
            e_.nodes[i].flags |= kKept;
            dependencyCount_ += e_.nodes[i].dependencies.size();
        }
        nodeCount_ = count;
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        NodeRecord& node = e_.nodes[i];
        const std::uint32_t canonical = merged_.empty() ? i : merged_[i];
        const bool kept = e_.selectionApplied == 0 || (node.flags & kKept) != 0;
        if (canonical != i) {
            node.index = e_.nodes[canonical].index;
        } else if (kept) {
            node.flags |= kKept;
            node.index = nodeCount_++;
            dependencyCount_ += node.dependencies.size();
        } else {
            node.index = kDropped;
        }
    }
}

// The shared built-in input has slot 0 and no words; an input whose type
// has no value words can hold nothing the engine could read, so it gets
// neither words nor a row.
bool Finalizer::inputHasRow(const InputSlot& input) const
{
    if ((input.flags & InputSlot::kResolvedAtLink) != 0) {
        return false;
    }
    return input.uid == kBuiltinInputUid || valueWordCount(input.type) != 0;
}

void Finalizer::packInputs()
{
    if (e_.inputs.empty()) {
        return;
    }
    InputSlotPacking packing(e_.slotCounters[0]);
    for (auto& [uid, input] : e_.inputs) {
        if (!inputHasRow(input)) {
            continue;
        }
        if (uid == kBuiltinInputUid) {
            input.slot = 0;
            continue;
        }
        const std::uint32_t imageWords[2] = {0, 0};
        const bool image = input.type == ValueType::kImage;
        input.slot = packing.place(image ? imageWords : input.value, valueWordCount(input.type));
    }
    packing.finish();
    inputWords_ = packing.inputWords();

    inputDefaults_ = e_.blocks.allocate(kInputDefaultsAlignment);
    ImageCursor cursor;
    cursor.open(*inputDefaults_, e_.imageA);
    cursor.reserve(4 * std::uint64_t{packing.words().size()});
    for (std::uint32_t word : packing.words()) {
        cursor.put(word);
    }
    cursor.close();
}

// Merged inputs take the slot of the input they were merged into; consumer
// lists become final node indices, ascending and without repeats. Counts
// the rows and their bytes for the root's reservation.
void Finalizer::prepareInputRows()
{
    for (auto& [uid, input] : e_.inputs) {
        if ((input.flags & InputSlot::kMerged) != 0) {
            auto kept = e_.inputs.find(input.uid);
            if (kept != e_.inputs.end()) {
                input.slot = kept->second.slot;
            }
        }
        const bool live = (input.flags & InputSlot::kResolvedAtLink) == 0;
        if (live || (renumbered_ && input.layoutRow >= 0 && (input.flags & InputSlot::kMerged) == 0)) {
            cleanConsumers(input);
        }
        if (!inputHasRow(input)) {
            continue;
        }
        ++inputRows_;
        inputRowBytes_ += 8;
        const std::uint64_t listed = input.consumers.size();
        if (listed > 0 && listed < kManyConsumers) {
            inputRowBytes_ += 4 * listed;
        }
    }
}

void Finalizer::cleanConsumers(InputSlot& input) const
{
    LinkerVector<std::uint32_t>& list = input.consumers;
    if (renumbered_) {
        auto kept = std::remove_if(list.begin(), list.end(), [this](std::uint32_t node) {
            return node >= e_.nodes.size() || (e_.nodes[node].flags & kKept) == 0;
        });
        list.erase(kept, list.end());
        for (std::uint32_t& node : list) {
            node = finalIndex(node);
        }
    }
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The root's counts and slots are 16-bit fields; a binary whose values do
// not fit would name wrong outputs, inputs or slots.
bool Finalizer::fieldsFit() const
{
    if (outputRows_ > 0xFFFFu || inputRows_ > 0xFFFFu) {
        return false;
    }
    for (const auto& [uid, input] : e_.inputs) {
        if (inputHasRow(input) && input.slot > 0xFFFFu) {
            return false;
        }
    }
    return true;
}

// The root block's fix-up list takes the room kept from the session's
// previous build, and gives it back (emptied at the next build) however the
// write ends, so a relink copies no list while it grows.
class RootFixupLoan {
public:
    RootFixupLoan(ImageBlock& root, std::vector<ImageFixup>& kept) : root_(root), kept_(kept)
    {
        kept_.clear();
        root_.fixups.swap(kept_);
    }
    ~RootFixupLoan() { root_.fixups.swap(kept_); }
    RootFixupLoan(const RootFixupLoan&) = delete;
    RootFixupLoan& operator=(const RootFixupLoan&) = delete;

private:
    ImageBlock& root_;
    std::vector<ImageFixup>& kept_;
};

bool Finalizer::writeBinary()
{
    ImageBuffer output(binary_);
    ImageBlock& rootBlock = *e_.blocks.allocate(kRootAlignment);
    const RootFixupLoan loan(rootBlock, e_.rootFixups);
    ImageCursor root;
    root.open(rootBlock, output);
    root.reserve(kRootFixedBytes + 12 * outputRows_ + 8 * std::uint64_t{nodeCount_} + 4 * dependencyCount_ +
                 inputRowBytes_);

    const std::uint32_t platform = e_.environment != nullptr ? e_.environment->platformId() : 0;
    root.put(static_cast<std::uint16_t>(kFormatWordBase | (platform & 0x1Fu) << 10));
    writeOutputRows(root);
    root.put(nodeCount_);
    for (const NodeRecord& node : e_.nodes) {
        if ((node.flags & kKept) != 0) {
            root.writeBlockRef(node.block);
        }
    }
    writeSections(root);
    writeDependencies(root);
    writeInputRows(root);

    patchNodeHeaders();
    if (!e_.blocks.layout(root) || !writePayloadSection(root)) {
        return false;
    }
    root.close();
    binary_.resize(rootBlock.size);
    if (binary_.size() != rootBlock.size) {
        return false;
    }
    return resolveFixups(rootBlock);
}

void Finalizer::writeOutputRows(ImageCursor& root)
{
    root.put(static_cast<std::uint16_t>(outputRows_));
    for (const auto& [uid, slot] : e_.outputs) {
        if (!outputExported(slot)) {
            continue;
        }
        root.put(slot.uid);
        root.put(static_cast<std::uint16_t>(slot.packedFormat));
        root.put(static_cast<std::uint8_t>((slot.flags & OutputSlot::kOutputFlag) != 0 ? 0x80 : 0));
        root.put(static_cast<std::uint8_t>(slot.type));
        root.put(finalIndex(slot.node));
    }
}

// Target word, input defaults, machine code, constant pool and payloads.
void Finalizer::writeSections(ImageCursor& root)
{
    const LinkEnvironment* environment = e_.environment;
    const std::uint32_t jit = environment != nullptr ? environment->jitEnabled() : 0;
    const std::uint32_t caps = environment != nullptr ? environment->targetCaps() : 0;
    root.put((jit & 0xFFu) | ((caps >> 8) & 0xFFu) << 8 | (caps & 0xFFu) << 16);

    root.put(inputDefaults_ != nullptr ? static_cast<std::uint32_t>(inputDefaults_->size) : 0u);
    root.writeBlockRefOrZero(inputDefaults_);

    ImageBlock* code = e_.codeBlock;
    if (code != nullptr) {
        code->size = std::max(code->size, e_.codeCursor.position());
    }
    const std::uint64_t codeSize = code != nullptr ? code->size : 0;
    root.put(static_cast<std::uint32_t>(codeSize));
    root.writeBlockRefOrZero(codeSize != 0 ? code : nullptr);

    IrProgram& program = e_.program;
    if (!program.constants.empty()) {
        program.buildConstantPool();
        ImageBlock* pool = e_.blocks.allocate(kConstantPoolAlignment);
        pool->setExternal(program.poolWords.data(), 4 * std::uint64_t{program.poolWords.size()});
        root.put(static_cast<std::uint32_t>(pool->size));
        root.writeBlockRef(pool);
    } else {
        root.put(std::uint32_t{0});
        root.put(std::uint32_t{0});
    }

    const auto payloads = static_cast<std::uint32_t>(e_.payloadBlocks.size());
    root.put(payloads);
    if (payloads == 0) {
        root.put(std::uint32_t{0});
        root.put(std::uint32_t{0});
        return;
    }
    payloadTable_ = e_.blocks.allocate(kPayloadTableAlignment);
    ImageCursor table;
    table.open(*payloadTable_, e_.imageA);
    table.reserve(8 * std::uint64_t{payloads});
    std::uint64_t offset = 0;
    for (const ImageBlock* payload : e_.payloadBlocks) {
        payloadOffsets_.push_back(offset);
        table.put(offset);
        offset += (payload->size + kPayloadAlignment - 1) & ~(kPayloadAlignment - 1);
    }
    table.close();
    root.writeBlockRef(payloadTable_);
    payloadSectionField_ = root.position();
    root.put(std::uint32_t{0});
}

// The dependency entries of the kept nodes in final order, then each kept
// node's entry count (bit 31: the node's function-parameter flag). Marks
// each node and the nodes it reads by the node's kind group.
void Finalizer::writeDependencies(ImageCursor& root)
{
    root.put(static_cast<std::uint32_t>(dependencyCount_));
    const std::size_t count = e_.nodes.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Each list is an allocation of its own: fetched ahead.
        if (i + kNodePrefetchDistance < count) {
            __builtin_prefetch(e_.nodes[i + kNodePrefetchDistance].dependencies.data());
        }
        NodeRecord& node = e_.nodes[i];
        if ((node.flags & kKept) == 0) {
            continue;
        }
        const std::uint8_t group = kindGroup(node.header);
        if (group == 2) {
            node.flags |= kResultKept;
        }
        std::uint32_t gets = group == 0 ? kRead : kRead | kResultKept;
        if ((node.flags & kCompactsSlots) != 0) {
            gets |= kReadByCompacting;
        }
        for (std::uint32_t d : node.dependencies) {
            NodeRecord& dependency = e_.nodes[d];
            root.put(finalIndex(d));
            const std::uint32_t readBefore = (dependency.flags & kRead) != 0 ? kResultKept : 0;
            dependency.flags |= gets | readBefore;
        }
    }
    for (const NodeRecord& node : e_.nodes) {
        if ((node.flags & kKept) != 0) {
            const auto count = static_cast<std::uint32_t>(node.dependencies.size());
            root.put(count | ((node.flags & kFunctionParameter) != 0 ? 0x80000000u : 0u));
        }
    }
}

void Finalizer::writeInputRows(ImageCursor& root)
{
    root.put(slotExponent(std::uint64_t{inputWords_} + e_.slotCounters[1] + e_.slotCounters[2] + e_.slotCounters[3]));
    root.put(std::uint8_t{0});
    root.put(static_cast<std::uint16_t>(inputRows_));
    for (const auto& [uid, input] : e_.inputs) {
        if (!inputHasRow(input)) {
            continue;
        }
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(input.consumers.size(), kManyConsumers));
        root.put(static_cast<std::uint16_t>(count | (input.type & 0xFu) << 12));
        root.put(static_cast<std::uint16_t>(input.slot));
        root.put(uid);
        if (count > 0 && count < kManyConsumers) {
            for (std::uint32_t consumer : input.consumers) {
                root.put(consumer);
            }
        }
    }
}

// Bit 7 of the kind byte: read by a node that compacts its slots; bit 6 of
// flag byte A: the node's result need not be kept.
void Finalizer::patchNodeHeaders()
{
    const std::size_t count = e_.nodes.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kBlockPrefetchDistance < count) {
            __builtin_prefetch(e_.nodes[i + kBlockPrefetchDistance].block);
        }
        if (i + kNodePrefetchDistance < count) {
            const ImageBlock* ahead = e_.nodes[i + kNodePrefetchDistance].block;
            if (ahead != nullptr && ahead->image != nullptr) {
                __builtin_prefetch(ahead->image->data() + ahead->start);
            }
        }
        const NodeRecord& node = e_.nodes[i];
        ImageBlock* block = node.block;
        if ((node.flags & kKept) == 0 || block == nullptr || block->image == nullptr || block->size < 4) {
            continue;
        }
        std::uint8_t* header = block->image->data() + block->start;
        if ((node.flags & kReadByCompacting) != 0) {
            header[0] |= kKindByteReadByCompacting;
        }
        if ((node.flags & kResultKept) == 0) {
            header[2] |= kFlagByteResultNotKept;
        }
    }
}

// Zero bytes up to a multiple of 64, then each payload at the section start
// plus its table entry.
bool Finalizer::writePayloadSection(ImageCursor& root)
{
    if (payloadTable_ == nullptr) {
        return true;
    }
    const std::uint64_t start = (root.position() + kPayloadAlignment - 1) & ~(kPayloadAlignment - 1);
    const ImageBlock* last = e_.payloadBlocks.back();
    const std::uint64_t end = start + payloadOffsets_.back() + last->size;
    if (start > 0xFFFFFFFFu) {
        return false;
    }
    for (const ImageBlock* payload : e_.payloadBlocks) {
        if (payload->alignment > kPayloadAlignment) {
            return false;
        }
    }
    root.reserveExact(end - root.position());
    storeU32At(root.base() + payloadSectionField_, static_cast<std::uint32_t>(start));
    for (std::size_t i = 0; i < e_.payloadBlocks.size(); ++i) {
        while (root.position() < start + payloadOffsets_[i]) {
            root.put(std::uint8_t{0});
        }
        e_.payloadBlocks[i]->writeTo(root);
    }
    return true;
}

bool Finalizer::uidSlot(std::uint64_t uid, std::uint64_t& slot) const
{
    slot = 0;
    if (uid > 0xFFFFFFFFu) {
        return true;
    }
    // A uid the binary does not know reads slot 0. An input it knows but
    // gave no slot (wired, fixed or typeless) has no value the engine could
    // read there: slot 0 is the shared built-in input's, so the field would
    // read a wrong value unnoticed.
    auto input = e_.inputs.find(static_cast<std::uint32_t>(uid));
    if (input == e_.inputs.end()) {
        return true;
    }
    if (input->second.slot == InputSlotPacking::kNoSlot) {
        return false;
    }
    slot = input->second.slot;
    return true;
}

bool Finalizer::fixupValue(const ImageFixup& fixup, FixupSource source, std::uint64_t& value) const
{
    const std::uint64_t base1 = std::uint64_t{e_.slotCounters[0]} + inputWords_;
    const std::uint64_t base2 = base1 + e_.slotCounters[1];
    const std::uint64_t base3 = base2 + e_.slotCounters[2];
    switch (source) {
    case FixupSource::blockPosition: {
        const ImageBlock* block = targetBlock(fixup.target);
        if (block == nullptr || block->placed < 0) {
            return false;
        }
        value = static_cast<std::uint64_t>(block->placed);
        return true;
    }
    case FixupSource::finalNode:
        if (fixup.target >= e_.nodes.size() || e_.nodes[fixup.target].index == kDropped) {
            return false;
        }
        value = e_.nodes[fixup.target].index;
        return true;
    case FixupSource::inputSlot: return uidSlot(fixup.target, value);
    case FixupSource::category1: value = fixup.target + base1; return fixup.target <= 0xFFFFFFFFu;
    case FixupSource::category2: value = fixup.target + base2; return fixup.target <= 0xFFFFFFFFu;
    case FixupSource::category3: value = fixup.target + base3; return fixup.target <= 0xFFFFFFFFu;
    case FixupSource::poolWord:
        if (fixup.target >= e_.program.constants.size()) {
            return false;
        }
        value = e_.program.constants[fixup.target].poolOffset;
        return true;
    }
    return false;
}

// Every fix-up left in the root after layout is resolved at its offset and
// removed; kinds the binary does not define are left as they are. A value
// that does not fit its field refuses the binary.
bool Finalizer::resolveFixups(ImageBlock& root)
{
    std::vector<ImageFixup>& list = root.fixups;
    // Resolved in list order, so the node record a fix-up a few places ahead
    // reads is fetched meanwhile: a large binary's node list is not waited
    // on one record at a time.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i + kPrefetchDistance < list.size()) {
            const ImageFixup& ahead = list[i + kPrefetchDistance];
            if (ahead.kind == kFixupNodeIndex && ahead.target < e_.nodes.size()) {
                __builtin_prefetch(&e_.nodes[static_cast<std::size_t>(ahead.target)].index);
            }
        }
        const FixupSourceRow* row = findFixupSource(list[i].kind);
        if (row == nullptr) {
            continue;
        }
        std::uint64_t value = 0;
        if (!fixupValue(list[i], row->source, value) ||
            applyFixup(binary_.data(), binary_.size(), list[i], value) != FixupStatus::applied) {
            return false;
        }
    }
    std::erase_if(list, [](const ImageFixup& fixup) { return findFixupSource(fixup.kind) != nullptr; });
    return true;
}

} // namespace

bool finalizeBinary(BinaryEmitter& emitter, AlignedBytes& binary, DuplicateEliminator* eliminator)
{
    // The hand-off has reported the function it could not compile; a binary
    // without it would compute wrong results.
    if (emitter.codeGenerationFailed || emitter.connectionRefused) {
        binary.resize(0);
        return false;
    }
    if (!Finalizer(emitter, binary, eliminator).run()) {
        binary.resize(0);
        emitter.addMessage(2, kBinaryRefusedMessage, kBinaryRefusedText);
        return false;
    }
    return true;
}
