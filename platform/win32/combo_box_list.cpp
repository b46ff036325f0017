/*
 * Keeps the entries of a combo box and its selected index in step, and compares text without
 * regard to case. add picks the position, by binary search in a sorted list, and hands over to
 * insert. insert and remove shift the selection so that it stays on the same entry. Calls that
 * take an index check it against the current count before they touch an entry.
 */
#include "combo_box_list.h"

#include <algorithm>

namespace win32 {

namespace {

// Upper-case for ASCII and Latin-1 letters; other units stay as they are.
char16_t foldCase(char16_t c)
{
    if (c >= u'a' && c <= u'z') {
        return static_cast<char16_t>(c - 0x20);
    }
    // The capitals lie 0x20 lower: 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and
    // 0xFF is left out because its capital lies outside Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return static_cast<char16_t>(c - 0x20);
    }
    return c;
}

bool startsWithIgnoringCase(const std::u16string& text, const std::u16string& prefix)
{
    if (prefix.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (foldCase(text[i]) != foldCase(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

int compareIgnoringCase(const std::u16string& a, const std::u16string& b)
{
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        char16_t x = foldCase(a[i]);
        char16_t y = foldCase(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // When one text is the beginning of the other, the shorter sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int ComboBoxList::add(const std::u16string& text)
{
    std::size_t at = entries_.size();
    // Entries that compare equal therefore keep the order in which they were added.
    if (sorted_) {
        // After every entry that does not sort behind the new one.
        auto after = std::upper_bound(entries_.begin(), entries_.end(), text,
                                      [](const std::u16string& t, const Entry& e) { return compareIgnoringCase(t, e.text) < 0; });
        at = static_cast<std::size_t>(after - entries_.begin());
    }
    return insert(static_cast<int>(at), text);
}

int ComboBoxList::insert(int index, const std::u16string& text)
{
    if (index == -1) {
        index = count();
    }
    if (index < 0 || index > count()) {
        return static_cast<int>(CB_ERR);
    }
    entries_.insert(entries_.begin() + index, Entry {text, 0});
    // With entry 2 selected, inserting at 1 or 2 moves the selection to 3, and inserting at 3
    // leaves it. No selection (-1) is below every valid index and stays.
    if (selection_ >= index) {
        ++selection_;
    }
    return index;
}

int ComboBoxList::remove(int index)
{
    if (!valid(index)) {
        return static_cast<int>(CB_ERR);
    }
    entries_.erase(entries_.begin() + index);
    // Removing the selected entry clears the selection rather than passing it to a neighbour.
    if (selection_ == index) {
        selection_ = -1;
    } else if (selection_ > index) {
        --selection_;
    }
    return count();
}

void ComboBoxList::reset()
{
    entries_.clear();
    selection_ = -1;
}

int ComboBoxList::find(int start, const std::u16string& text, bool exact) const
{
    int n = count();
    if (!valid(start)) {
        start = -1;
    }
    // The start entry is looked at last: with three entries and start 1 the order is 2, 0, 1.
    // Start -1 gives 0, 1, 2. An empty list skips the loop, so the remainder is never taken by
    // zero.
    for (int step = 1; step <= n; ++step) {
        int index = (start + step) % n;
        const std::u16string& entry = entries_[static_cast<std::size_t>(index)].text;
        bool match = exact ? compareIgnoringCase(entry, text) == 0 : startsWithIgnoringCase(entry, text);
        if (match) {
            return index;
        }
    }
    return static_cast<int>(CB_ERR);
}

const std::u16string* ComboBoxList::text(int index) const
{
    // The pointer leads into the list's own storage, so it holds only until entries are added or
    // removed.
    return valid(index) ? &entries_[static_cast<std::size_t>(index)].text : nullptr;
}

bool ComboBoxList::setData(int index, LPARAM data)
{
    if (!valid(index)) {
        return false;
    }
    entries_[static_cast<std::size_t>(index)].data = data;
    return true;
}

LPARAM ComboBoxList::data(int index) const { return valid(index) ? entries_[static_cast<std::size_t>(index)].data : CB_ERR; }

bool ComboBoxList::select(int index)
{
    // A refused index leaves the selection as it was.
    if (index != -1 && !valid(index)) {
        return false;
    }
    selection_ = index;
    return true;
}

} // namespace win32
