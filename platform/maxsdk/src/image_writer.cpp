/*
 * Saves a bitmap storage to disk in the format its file name asks for. The name's extension
 * selects an encoder, which builds the whole file in memory, and the bytes then go out in one
 * write. Failures come back as BMMRES codes, with a separate one for an unknown extension, a
 * failed encoding and a disk error.
 */
#include "image_writer.h"

#include <cstdio>
#include <string>

namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The extension after the last '.' of the leaf, lower-cased; empty when none.
std::u16string extensionOf(const MCHAR* name)
{
    std::u16string text = name != nullptr ? name : u"";
    std::size_t dot = text.find_last_of(u'.');
    std::size_t separator = text.find_last_of(u"\\/");
    // A dot inside a folder name is no extension: in "a.b\image" the dot is at 1 and the separator
    // at 3, so the result is empty.
    if (dot == std::u16string::npos || (separator != std::u16string::npos && dot < separator)) {
        return {};
    }
    std::u16string extension = text.substr(dot + 1);
    for (char16_t& c : extension) {
        c = lower(c);
    }
    return extension;
}

} // namespace

bool ImageWriter::isGrey(int storageType)
{
    return storageType == BMM_GRAY_8 || storageType == BMM_GRAY_16 || storageType == BMM_FLOAT_GRAY_32 ||
           storageType == BMM_FLOAT_A_32;
}

bool ImageWriter::keepsAlpha(int storageType)
{
    return storageType == BMM_TRUE_32 || storageType == BMM_TRUE_64 || storageType == BMM_FLOAT_RGBA_32;
}

ImageWriter::Format ImageWriter::formatOfName(const MCHAR* name)
{
    const std::u16string extension = extensionOf(name);
    if (extension == u"png") return Format::Png;
    if (extension == u"jpg" || extension == u"jpeg") return Format::Jpeg;
    if (extension == u"bmp") return Format::Bmp;
    if (extension == u"tif" || extension == u"tiff") return Format::Tiff;
    if (extension == u"tga") return Format::Tga;
    if (extension == u"exr") return Format::Exr;
    return Format::None;
}

BMMRES ImageWriter::writeFile(const BitmapStorage& storage, const MCHAR* name)
{
    std::vector<BYTE> bytes;
    switch (Format format = formatOfName(name)) {
    case Format::None: return BMMRES_NODRIVER;
    case Format::Tga: bytes = encodeTga(storage); break;
    case Format::Exr: bytes = encodeExr(storage); break;
    default: bytes = encodeWithQt(storage, format); break;
    }
    // Tested before the file is opened, because "wb" truncates: a failed encoding leaves an
    // existing file as it was.
    if (bytes.empty()) {
        return BMMRES_INVALIDFORMAT;
    }
    std::FILE* file = _wfopen(name, u"wb");
    if (file == nullptr) {
        return BMMRES_IOERROR;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show only here; the file is closed even
    // after a short write.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? BMMRES_SUCCESS : BMMRES_IOERROR;
}
