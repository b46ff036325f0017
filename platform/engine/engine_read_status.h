// The outcome of reading one of the byte blocks the linker hands to the
// engine (engine binary, layout table, cache map): either success, or the
// first structural fault found with the byte position where it was found.
#pragma once

#include <cstdint>

namespace StandInEngine {

enum class ReadError : std::uint32_t {
    None = 0,

    // Engine binary: root block.
    RootTruncated, // a fixed root field lies beyond the end of the binary
    BadFormatWord, // bits other than the platform id differ from 0x90
    OutputRowsExceedBytes, // E output rows do not fit in the bytes that remain
    OutputsNotAscending, // output uids not strictly ascending
    OutputFlagInvalid, // output flag byte neither 0 nor 0x80
    OutputFormatInvalid, // a non-image output whose format half is not 0xFFFF
    OutputNodeOutOfRange, // an output names a node index not below N
    NodeTableExceedsBytes, // N node offsets do not fit in the bytes that remain
    TargetWordInvalid, // JIT byte above 1 or a non-zero fourth byte
    DependencyEntriesExceedBytes, // D entries (and the N counts) do not fit
    DependencyCountMismatch, // per-node counts do not add up to D
    DependencyOutOfRange, // a dependency names a node index not below N
    DependencyNotEarlier, // a node depends on itself or on a later node
    SlotExponentInvalid, // exponent below 2 or above 31, or its pad byte not 0
    InputRowsExceedBytes, // an input row or its consumer list runs past the end
    InputsNotAscending, // input uids not strictly ascending
    InputTypeInvalid, // an input of a value type that has no value words
    InputConsumersNotAscending, // consumer list not strictly ascending
    InputConsumerOutOfRange, // a consumer names a node index not below N

    // Engine binary: blocks after the root.
    NodeOffsetOutsideBinary, // a node's 4-byte header runs past the end
    NodeOffsetInsideRoot, // a node block starts inside the root block
    NodeOffsetMisaligned, // a node block not on a 4-byte boundary
    NodeOffsetInsideSections, // a node block lies among the trailing section blocks
    FirstNodeNotAfterRoot, // node 0's block is not the first block after the root
    NodeKindInvalid, // engine kind outside 0-45, or 28 or 36
    SectionOutsideBinary, // defaults, code, pool or payload table past the end
    SectionMisaligned, // a section block off its alignment
    SectionSizeInvalid, // a size that is not a whole number of its units
    SectionOffsetWithoutBlock, // an offset given for an absent block, or a size without offset
    SectionsOutOfOrder, // section blocks overlapping or out of placement order
    PayloadTableExceedsBytes, // P u64 entries do not fit in the binary
    PayloadEntryInvalid, // first entry not 0, or an entry not a multiple of 64 or decreasing
    PayloadSectionMisplaced, // section start not the first 64-byte boundary after the table
    PayloadPaddingNotZero, // bytes between the table and the section are not zero
    PayloadOutsideBinary, // a payload starts beyond the end of the binary

    // Engine binary: input slots and the input defaults block.
    InputDefaultsMissing, // input rows present but no defaults block placed
    BuiltinInputSlotNotZero, // the shared built-in input does not have slot 0
    InputSlotBelowReservedRange, // the first input slot lies inside the low 16 slots
    InputSlotMismatch, // a slot other than the packing of the inputs gives
    InputDefaultsSizeMismatch, // block size not the packed words rounded up to 4 words
    InputDefaultsHoleNotMarked, // an unused word inside the packed range is not 0xFFDDFFDD
    InputDefaultsPaddingInvalid, // a padding word after the packed range is not 0xFFFFFFFF
    ImageInputDefaultNotZero, // the two words of an image input are not zero

    // Layout table.
    LayoutTruncated, // row count or a row's key runs past the end
    LayoutRowExceedsBytes, // a row's node words, entries or count word do not fit
    LayoutExtraWordsExceedBytes, // a row's extra words do not fit
    LayoutRowsNotOrdered, // rows not ascending by assembly uid, then caller tag
    LayoutKeyTagZero, // a key with caller tag 0
    LayoutEntryInvalid, // a constant entry with a slot half or a value count out of range
    LayoutExtraCountMismatch, // the count word differs from what the entries need
    LayoutTrailingBytes, // bytes after the last row
    LayoutNodeOutOfRange, // a node word or constant consumer not below the binary's N
    LayoutSlotUnknown, // a live entry's slot that no input row of the binary has

    // Cache map.
    CacheMapTruncated, // shorter than the 16-byte header
    CacheMapBadMagic, // first word not 0x434D4150
    CacheMapBadVersion, // version major not 1
    CacheMapEmptyTable, // table length 0
    CacheMapLengthMismatch, // header + diff + table lengths differ from the blob
    CacheMapDiffTruncated, // diff shorter than its five count words
    CacheMapDiffLengthMismatch, // diff sections do not add up to the diff length
    CacheMapPairsNotAscending, // node or slot pairs not strictly ascending by new value
    CacheMapRecordInvalid, // a changed-value record list that does not parse to its length
};

// Name of an error code, for test and log output ("NodeOffsetOutsideBinary").
const char* readErrorName(ReadError error);

struct ReadStatus {
    ReadError error = ReadError::None;
    std::uint64_t offset = 0; // byte position in the read block where the fault was found

    bool ok() const { return error == ReadError::None; }
    static ReadStatus success() { return {}; }
    static ReadStatus fail(ReadError error, std::uint64_t offset) { return { error, offset }; }
};

} // namespace StandInEngine
