/*
 * Loads whole files through a handle that closes itself on every return path. Both readers first
 * call FileLength, which also rewinds the file, so they can read from the start without seeking.
 */
#include "plugin/core/plugin_files.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace Zel::Max {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file's length in bytes from its end position; -1 when it cannot be told.
long long FileLength(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return -1;
    }
    return length;
}

} // namespace

AlignedBytes ReadFileToAlignedBytes(const MSTR& path, bool addTerminator)
{
    AlignedBytes bytes;
    File file(_wfopen(path.data(), u"rb"));
    if (file == nullptr) {
        return bytes;
    }
    long long length = FileLength(file.get());
    if (length < 0) {
        return bytes;
    }
    std::uint64_t size = static_cast<std::uint64_t>(length);
    std::uint64_t blockSize = size + (addTerminator ? 1 : 0);
    if (blockSize == 0) {
        return bytes;
    }
    bytes.resize(blockSize);
    // A block that could not be had shows as a size other than the one asked for.
    if (bytes.size() != blockSize) {
        return AlignedBytes();
    }
    if (size > 0 && std::fread(bytes.data(), 1, size, file.get()) != size) {
        return AlignedBytes();
    }
    // A 100-byte file gives a block of 101 bytes with the zero at index 100. An empty file gives
    // one zero byte with the terminator, and without it an empty block, just like a failure.
    if (addTerminator) {
        bytes.data()[size] = 0;
    }
    return bytes;
}

MSTR ReadTextFile(const MSTR& path)
{
    File file(_wfopen(path.data(), u"rb"));
    if (file == nullptr || FileLength(file.get()) < 0) {
        return MSTR();
    }
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.append(chunk, got);
    }
    // Cut before the line ends are converted, so nothing after the zero byte is looked at.
    std::size_t zero = text.find('\0');
    if (zero != std::string::npos) {
        text.resize(zero);
    }
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR, or one at the very end, stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines += text[i];
    }
    return WStr::FromCStr(CStr(lines));
}

} // namespace Zel::Max
