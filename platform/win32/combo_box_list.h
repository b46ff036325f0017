// Internal to the Windows stand-in: the entries and selection of one combo
// box, with the ordering and search rules Windows applies (see windows.h).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32 {

class ComboBoxList {
public:
    explicit ComboBoxList(bool sorted) : sorted_(sorted) {}

    // Index of the new entry.
    int add(const std::u16string& text);
    // At index, or at the end for -1; CB_ERR for an index past the end.
    int insert(int index, const std::u16string& text);
    // The remaining count, or CB_ERR.
    int remove(int index);
    void reset();
    int count() const { return static_cast<int>(entries_.size()); }
    // First entry after `start` (coming back round) that begins with the
    // text, or, when exact, equals it; case ignored. CB_ERR when none.
    int find(int start, const std::u16string& text, bool exact) const;
    const std::u16string* text(int index) const;
    bool setData(int index, LPARAM data);
    LPARAM data(int index) const;
    int selection() const { return selection_; }
    // Selects index (-1 clears); false for an index outside the list.
    bool select(int index);

private:
    struct Entry {
        std::u16string text;
        LPARAM data = 0;
    };
    bool valid(int index) const { return index >= 0 && index < count(); }

    bool sorted_;
    std::vector<Entry> entries_;
    int selection_ = -1;
};

// Compares as a sorted list box does: code units after case folding.
int compareIgnoringCase(const std::u16string& a, const std::u16string& b);

} // namespace win32
