// The host SDK's text classes: CStr (narrow) and WStr (16-bit wide), with
// MSTR and TSTR naming the wide one, as in a Unicode build of the host.
//
// Conversions between them are byte-wise, as the plug-in relies on:
// narrow to wide widens each byte as a signed character (0xE9 becomes
// 0xFFE9), wide to narrow keeps the low byte of each unit.
#pragma once

#include "maxtypes.h"

#include <string>
#include <string_view>

class WStr;

class MAXSDK_API CStr {
public:
    CStr() = default;
    CStr(const char* text) : text_(text != nullptr ? text : "") {}
    CStr(std::string_view text) : text_(text) {}
    const char* data() const { return text_.c_str(); }
    operator const char*() const { return text_.c_str(); }
    int Length() const { return static_cast<int>(text_.size()); }
    int length() const { return Length(); }
    bool isNull() const { return text_.empty(); }
    const std::string& str() const { return text_; }
    CStr& operator+=(const CStr& other)
    {
        text_ += other.text_;
        return *this;
    }
    bool operator==(const CStr& other) const { return text_ == other.text_; }
    // Each byte widened as a signed character.
    WStr ToWStr() const;
    static CStr FromWStr(const WStr& text);

private:
    std::string text_;
};

class MAXSDK_API WStr {
public:
    WStr() = default;
    WStr(const MCHAR* text) : text_(text != nullptr ? text : u"") {}
    WStr(std::u16string_view text) : text_(text) {}
    const MCHAR* data() const { return text_.c_str(); }
    operator const MCHAR*() const { return text_.c_str(); }
    int Length() const { return static_cast<int>(text_.size()); }
    int length() const { return Length(); }
    bool isNull() const { return text_.empty(); }
    const std::u16string& str() const { return text_; }
    WStr& operator=(const MCHAR* text)
    {
        text_ = text != nullptr ? text : u"";
        return *this;
    }
    WStr& operator+=(const WStr& other)
    {
        text_ += other.text_;
        return *this;
    }
    WStr operator+(const WStr& other) const { return WStr(text_ + other.text_); }
    bool operator==(const WStr& other) const { return text_ == other.text_; }
    bool operator<(const WStr& other) const { return text_ < other.text_; }
    MCHAR& operator[](int i) { return text_[static_cast<std::size_t>(i)]; }
    MCHAR operator[](int i) const { return text_[static_cast<std::size_t>(i)]; }
    // The part from `start` on, `count` units long (-1: to the end).
    WStr Substr(int start, int count = -1) const;
    // Replaces every occurrence of `find` (only the first when
    // firstOccurrenceOnly) at or after startIndex; returns how many.
    int Replace(const MCHAR* find, const MCHAR* replaceBy, bool firstOccurrenceOnly = false, int startIndex = 0);
    // Each unit narrowed to its low byte.
    CStr ToCStr() const;
    // Each byte widened as a signed character.
    static WStr FromCStr(const CStr& text);

private:
    std::u16string text_;
};

using MSTR = WStr;
using TSTR = WStr;
