// MaxSDK::Util::Path, the host SDK's file path in host form ('\\'
// separators, an optional drive letter "X:"). A path beginning with '\\'
// counts as absolute: on this machine POSIX paths appear in that form.
#pragma once

#include "strclass.h"

namespace MaxSDK::Util {

class MAXSDK_API Path {
public:
    Path() = default;
    Path(const MCHAR* path) : path_(path) {}
    Path(const MSTR& path) : path_(path) {}

    const MCHAR* GetCStr() const { return path_.data(); }
    const MSTR& GetString() const { return path_; }
    bool IsEmpty() const { return path_.isNull(); }
    bool IsAbsolute() const;
    // Joins with one '\\' between the two parts (none added when either side
    // already has one there); an empty side adds nothing.
    Path& Append(const Path& other);
    // '/' becomes '\\', repeated separators collapse (a leading "\\\\" stays),
    // "." segments go and ".." removes the segment before it; ".." at the
    // start of a relative path stays, and at the root it is dropped.
    Path& Normalize();
    // A relative path is prefixed with the current folder, then normalised.
    Path& ConvertToAbsolute();
    // Keeps the part after the last separator.
    Path& StripToLeaf();
    // Drops the last separator and what follows it.
    Path& RemoveLeaf();
    bool Exists() const;
    bool operator==(const Path& other) const { return path_ == other.path_; }

private:
    MSTR path_;
};

} // namespace MaxSDK::Util
