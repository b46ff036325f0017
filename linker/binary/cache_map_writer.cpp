#include "linker/binary/cache_map_writer.h"

#include "linker/base/byte_span.h"
#include "linker/binary/layout_table.h"
#include "linker/linker.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint64_t kHeaderBytes = 16;
constexpr std::uint64_t kKeyBytes = 16;
// A key and an extra-word count: the least room a row takes.
constexpr std::uint64_t kMinRowBytes = kKeyBytes + 4;
constexpr std::uint32_t kUnlisted = static_cast<std::uint32_t>(LayoutTable::kUnlistedConsumers);

std::uint32_t wordAt(const std::uint8_t* bytes, std::uint64_t index)
{
    return ByteSpan::loadU32(bytes + 4 * index);
}

// Fields of a packed entry: high half 0 is a live input.
bool isLive(std::uint32_t packed)
{
    return (packed >> 16) == 0;
}

std::uint32_t valueWordsOf(std::uint32_t packed)
{
    return (packed >> 16) & 0xF;
}

std::uint32_t consumersOf(std::uint32_t packed)
{
    return packed >> 20;
}

// Extra words an entry owns: its value words, then its consumers when listed.
std::uint32_t extraWordsOf(std::uint32_t packed)
{
    const std::uint32_t consumers = consumersOf(packed);
    return valueWordsOf(packed) + (consumers == kUnlisted ? 0 : consumers);
}

// One row of a table, located and checked against the table's bytes.
struct RowSpan {
    const std::uint8_t* key = nullptr;
    std::uint32_t nodeCount = 0;
    std::uint32_t inputCount = 0;
    const std::uint8_t* nodes = nullptr;
    const std::uint8_t* entries = nullptr;
    const std::uint8_t* extras = nullptr;
    std::uint64_t extraCount = 0;

    std::uint32_t keyWord(std::uint64_t i) const { return wordAt(key, i); }
};

// Locates the rows of a table by the counts it holds, each checked against
// the bytes that remain before it is relied on; false when a row does not
// fit or its extra-word count disagrees with its entries.
class TableRows {
public:
    bool parse(const std::uint8_t* bytes, std::uint64_t length)
    {
        bytes_ = bytes;
        length_ = length;
        position_ = 0;
        if (bytes == nullptr || length < 4) {
            return false;
        }
        const std::uint32_t count = wordAt(bytes, 0);
        position_ = 4;
        if (count > remaining() / kMinRowBytes) {
            return false;
        }
        rows.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!parseRow()) {
                return false;
            }
        }
        return true;
    }

    LinkerVector<RowSpan> rows;

private:
    std::uint64_t remaining() const { return length_ - position_; }

    bool parseRow()
    {
        if (remaining() < kMinRowBytes) {
            return false;
        }
        RowSpan row;
        row.key = bytes_ + position_;
        row.nodeCount = row.keyWord(2);
        row.inputCount = row.keyWord(3);
        position_ += kKeyBytes;
        // Node words, packed entries and the count word.
        const std::uint64_t words = std::uint64_t { row.nodeCount } + row.inputCount + 1;
        if (words > remaining() / 4) {
            return false;
        }
        row.nodes = bytes_ + position_;
        row.entries = row.nodes + 4 * std::uint64_t { row.nodeCount };
        row.extraCount = wordAt(row.entries, row.inputCount);
        position_ += 4 * words;
        if (row.extraCount > remaining() / 4) {
            return false;
        }
        row.extras = bytes_ + position_;
        position_ += 4 * row.extraCount;
        std::uint64_t needed = 0;
        for (std::uint32_t i = 0; i < row.inputCount; ++i) {
            // A constant carries one to four value words; a table with any
            // other count is none this linker wrote, and the records made
            // from it would be ones the engine refuses.
            const std::uint32_t entry = wordAt(row.entries, i);
            if (!isLive(entry) && (valueWordsOf(entry) == 0 || valueWordsOf(entry) > LayoutTable::kMaxValueWords)) {
                return false;
            }
            needed += extraWordsOf(entry);
        }
        if (needed != row.extraCount) {
            return false;
        }
        rows.push_back(row);
        return true;
    }

    const std::uint8_t* bytes_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
};

// What the walk over two tables collects.
// (new, old) pairs by ascending new value; of pairs with one new value the
// first one added is kept. Gathered in a list and sorted once, so a large
// table costs no tree node per pair.
class PairList {
public:
    void add(std::uint32_t fresh, std::uint32_t old) { pairs_.emplace_back(fresh, old); }
    void clear() { pairs_.clear(); }
    // Sorts and drops the later repeats; call once, after the last add.
    void finish()
    {
        std::stable_sort(pairs_.begin(), pairs_.end(),
                         [](const Pair& a, const Pair& b) { return a.first < b.first; });
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end(),
                                 [](const Pair& a, const Pair& b) { return a.first == b.first; }),
                     pairs_.end());
    }
    std::size_t size() const { return pairs_.size(); }
    auto begin() const { return pairs_.begin(); }
    auto end() const { return pairs_.end(); }

private:
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    LinkerVector<Pair> pairs_;
};

struct DiffLists {
    PairList nodes;
    PairList slots;
    LinkerVector<std::uint32_t> changed;
    LinkerVector<std::uint32_t> becameConstant;
    LinkerVector<std::uint32_t> becameLive;
    bool incomplete = false;
};

void appendWords(LinkerVector<std::uint32_t>& list, const std::uint8_t* words, std::uint64_t count)
{
    for (std::uint64_t i = 0; i < count; ++i) {
        list.push_back(wordAt(words, i));
    }
}

// A position among a row's extra words.
struct ExtraCursor {
    const RowSpan& row;
    std::uint64_t position = 0;

    const std::uint8_t* at() const { return row.extras + 4 * position; }
    std::uint64_t left() const { return row.extraCount - position; }
};

// Compares the first `count` value words of a new constant with the words at
// the old entry's position; words the old row does not hold count as
// different.
bool sameValue(const ExtraCursor& fresh, const ExtraCursor& old, std::uint32_t count)
{
    if (count > old.left()) {
        return false;
    }
    return std::memcmp(fresh.at(), old.at(), 4 * std::uint64_t { count }) == 0;
}

void compareEntry(std::uint32_t f, std::uint32_t g, const ExtraCursor& fresh, const ExtraCursor& old, DiffLists& lists)
{
    if (isLive(f) && isLive(g)) {
        lists.slots.add(f & 0xFFFF, g & 0xFFFF);
    } else if (!isLive(f) && !isLive(g)) {
        if (!sameValue(fresh, old, valueWordsOf(f))) {
            if (consumersOf(f) == kUnlisted) {
                lists.incomplete = true;
            } else {
                appendWords(lists.changed, fresh.at() + 4 * std::uint64_t { valueWordsOf(f) }, consumersOf(f));
            }
        }
    } else if (isLive(f)) {
        lists.becameLive.push_back((g & 0xF0000) | (f & 0xFFFF));
        appendWords(lists.becameLive, old.at(), valueWordsOf(g));
    } else {
        lists.becameConstant.push_back((f & 0xFFFF0000u) | (g & 0xFFFF));
        appendWords(lists.becameConstant, fresh.at(), extraWordsOf(f));
    }
}

void compareRows(const RowSpan& fresh, const RowSpan& old, DiffLists& lists)
{
    for (std::uint32_t j = 0; j < fresh.nodeCount; ++j) {
        const std::uint32_t n = wordAt(fresh.nodes, j);
        const std::uint32_t o = wordAt(old.nodes, j);
        if (n != LayoutTable::kNoNode && o != LayoutTable::kNoNode) {
            lists.nodes.add(n, o);
        }
    }
    ExtraCursor freshExtras { fresh };
    ExtraCursor oldExtras { old };
    for (std::uint32_t i = 0; i < fresh.inputCount; ++i) {
        const std::uint32_t f = wordAt(fresh.entries, i);
        const std::uint32_t g = wordAt(old.entries, i);
        compareEntry(f, g, freshExtras, oldExtras, lists);
        freshExtras.position += extraWordsOf(f);
        oldExtras.position += extraWordsOf(g);
    }
}

// Rows pair when their keys agree in all 16 bytes; otherwise the row whose
// (assembly uid, caller tag) is lower is passed over, the old one on a tie.
void walkTables(const LinkerVector<RowSpan>& fresh, const LinkerVector<RowSpan>& old, DiffLists& lists)
{
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    while (i < fresh.size() && j < old.size()) {
        const RowSpan& f = fresh[i];
        const RowSpan& g = old[j];
        if (std::memcmp(f.key, g.key, kKeyBytes) == 0) {
            compareRows(f, g, lists);
            ++i;
            ++j;
        } else if (f.keyWord(0) < g.keyWord(0) || (f.keyWord(0) == g.keyWord(0) && f.keyWord(1) < g.keyWord(1))) {
            ++i;
        } else {
            ++j;
        }
    }
}

void appendPairs(LinkerString& out, const PairList& pairs)
{
    for (const auto& [fresh, old] : pairs) {
        appendLayoutWord(out, fresh);
        appendLayoutWord(out, old);
    }
}

void appendList(LinkerString& out, const LinkerVector<std::uint32_t>& list)
{
    for (std::uint32_t word : list) {
        appendLayoutWord(out, word);
    }
}

void appendDiff(LinkerString& out, DiffLists& lists)
{
    lists.nodes.finish();
    lists.slots.finish();
    appendLayoutWord(out, static_cast<std::uint32_t>(lists.nodes.size()));
    appendLayoutWord(out, static_cast<std::uint32_t>(lists.slots.size()));
    appendLayoutWord(out, static_cast<std::uint32_t>(lists.changed.size()));
    appendLayoutWord(out, static_cast<std::uint32_t>(4 * lists.becameConstant.size()));
    appendLayoutWord(out, static_cast<std::uint32_t>(4 * lists.becameLive.size()));
    appendPairs(out, lists.nodes);
    appendPairs(out, lists.slots);
    appendList(out, lists.changed);
    appendList(out, lists.becameConstant);
    appendList(out, lists.becameLive);
}

} // namespace

CacheMapWriter::CacheMapWriter(const std::uint8_t* table, std::uint64_t tableLength)
    : table_(table)
    , tableLength_(table == nullptr ? 0 : tableLength)
{
}

bool CacheMapWriter::writeDiff(LinkerString& out) const
{
    TableRows fresh;
    TableRows old;
    if (!fresh.parse(table_, tableLength_) || !old.parse(previous_, previousLength_)) {
        return false;
    }
    DiffLists lists;
    walkTables(fresh.rows, old.rows, lists);
    // A changed constant whose consumers were not listed leaves the engine
    // unable to tell which node results are stale: no node result is carried.
    if (lists.incomplete) {
        lists.nodes.clear();
        lists.changed.clear();
        lists.becameConstant.clear();
    }
    appendDiff(out, lists);
    return true;
}

bool readCacheMapHeader(CacheMapWriter& writer, const void* blob, std::uint64_t blobLength)
{
    if (blob == nullptr || blobLength < kHeaderBytes) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(blob);
    const std::uint32_t magic = wordAt(bytes, 0);
    const std::uint32_t version = wordAt(bytes, 1);
    const std::uint32_t diffLength = wordAt(bytes, 2);
    const std::uint32_t tableLength = wordAt(bytes, 3);
    if (magic != kCacheMapMagic || (version >> 16) != (kCacheMapVersion >> 16) || tableLength == 0) {
        return false;
    }
    // Both lengths are below 2^32, so the sum cannot wrap.
    const std::uint64_t stated = kHeaderBytes + std::uint64_t { diffLength } + tableLength;
    if (blobLength != CacheMapWriter::kUnknownLength && stated > blobLength) {
        return false;
    }
    writer.previous_ = bytes + kHeaderBytes + diffLength;
    writer.previousLength_ = tableLength;
    return true;
}

std::uint32_t writeCacheMap(LinkerString& out, const std::uint8_t* table, std::uint64_t tableLength,
    const void* previous, std::uint64_t previousLength)
{
    CacheMapWriter writer(table, tableLength);
    if (previous != nullptr && !readCacheMapHeader(writer, previous, previousLength)) {
        return LinkResult::kBadCacheMap;
    }
    LinkerString diff;
    if (writer.hasPreviousTable() && !writer.writeDiff(diff)) {
        return LinkResult::kBadCacheMap;
    }
    const std::uint64_t newLength = table == nullptr ? 0 : tableLength;
    appendLayoutWord(out, kCacheMapMagic);
    appendLayoutWord(out, kCacheMapVersion);
    appendLayoutWord(out, static_cast<std::uint32_t>(diff.size()));
    appendLayoutWord(out, static_cast<std::uint32_t>(newLength));
    out.append(diff);
    if (newLength != 0) {
        out.append(reinterpret_cast<const char*>(table), newLength);
    }
    return LinkResult::kOk;
}
