/*
 * Edits file paths as text, taking both slashes as separators and inserting a backslash where it
 * adds one. The editing methods change the path in place and return it, so calls can be chained.
 * ConvertToAbsolute combines the others: it joins the path to the current folder with Append and
 * finishes with Normalize. Apart from reading the current folder and the test in Exists, nothing
 * here asks the file system.
 */
#include <Path.h>

#include <vector>

namespace MaxSDK::Util {
namespace {

bool isSeparator(MCHAR c) { return c == u'\\' || c == u'/'; }

bool hasDrive(const std::u16string& path)
{
    return path.size() >= 2 && path[1] == u':' &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

// The current folder in host form.
std::u16string currentFolder()
{
    // The first call returns the size with the terminator, the second the length without it: for
    // C:\work 8, then 7. If the folder grew longer in between, the second result is not below
    // needed and the text comes back empty.
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::u16string out(needed, u'\0');
    DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, out.data());
    out.resize(length < needed ? length : 0);
    return out;
}

} // namespace

// With a drive a separator must follow: C:\a is absolute, C:a is not. Without one, a leading
// separator is enough.
bool Path::IsAbsolute() const
{
    const std::u16string& text = path_.str();
    if (hasDrive(text)) {
        return text.size() >= 3 && isSeparator(text[2]);
    }
    return !text.empty() && isSeparator(text[0]);
}

Path& Path::Append(const Path& other)
{
    const std::u16string& head = path_.str();
    const std::u16string& tail = other.path_.str();
    if (tail.empty()) {
        return *this;
    }
    if (head.empty()) {
        path_ = other.path_;
        return *this;
    }
    bool headEnds = isSeparator(head.back());
    bool tailStarts = isSeparator(tail.front());
    if (headEnds && tailStarts) {
        path_ = MSTR(head + tail.substr(1));
    } else if (headEnds || tailStarts) {
        path_ = MSTR(head + tail);
    } else {
        path_ = MSTR(head + u'\\' + tail);
    }
    return *this;
}

Path& Path::Normalize()
{
    const std::u16string& text = path_.str();
    if (text.empty()) {
        return *this;
    }
    std::u16string prefix;
    std::size_t i = 0;
    if (hasDrive(text)) {
        prefix = text.substr(0, 2);
        i = 2;
    }
    bool rooted = i < text.size() && isSeparator(text[i]);
    // Two leading separators also count as rooted, so this case is tested first; otherwise one of
    // them would be lost.
    bool unc = !hasDrive(text) && text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1]);
    if (unc) {
        prefix = u"\\\\";
    } else if (rooted) {
        prefix += u'\\';
    }
    bool trailing = isSeparator(text.back()) && text.size() > prefix.size();
    std::vector<std::u16string> segments;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) {
            ++i;
        }
        std::u16string segment = text.substr(start, i - start);
        // Separators at the end of the text leave an empty last segment.
        if (segment.empty() || segment == u".") {
            continue;
        }
        if (segment == u"..") {
            // At a root there is nothing to go up to, so C:\..\a becomes C:\a, while ..\..\a keeps
            // both steps.
            if (!segments.empty() && segments.back() != u"..") {
                segments.pop_back();
            } else if (!rooted && !unc) {
                segments.push_back(segment); // a relative path keeps leading ".."
            }
            continue;
        }
        segments.push_back(segment);
    }
    std::u16string out = prefix;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        if (k > 0) {
            out += u'\\';
        }
        out += segments[k];
    }
    if (trailing && !segments.empty()) {
        out += u'\\';
    }
    path_ = MSTR(out);
    return *this;
}

Path& Path::ConvertToAbsolute()
{
    // A null path stays null and does not become the current folder.
    if (path_.isNull()) {
        return *this;
    }
    if (!IsAbsolute()) {
        Path absolute {MSTR(currentFolder())};
        absolute.Append(*this);
        *this = absolute;
    }
    return Normalize();
}

Path& Path::StripToLeaf()
{
    const std::u16string& text = path_.str();
    std::size_t last = text.find_last_of(u"\\/");
    if (last != std::u16string::npos) {
        path_ = MSTR(text.substr(last + 1));
    } else if (hasDrive(text)) {
        path_ = MSTR(text.substr(2));
    }
    return *this;
}

// The separator goes with the leaf: a\b.txt becomes a, and b.txt alone leaves a null path.
Path& Path::RemoveLeaf()
{
    const std::u16string& text = path_.str();
    std::size_t last = text.find_last_of(u"\\/");
    path_ = last == std::u16string::npos ? MSTR() : MSTR(text.substr(0, last));
    return *this;
}

// Folders count as existing too.
bool Path::Exists() const { return !path_.isNull() && GetFileAttributesW(path_.data()) != INVALID_FILE_ATTRIBUTES; }

} // namespace MaxSDK::Util
