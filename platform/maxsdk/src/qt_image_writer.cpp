// PNG, JPEG, BMP and TIFF through Qt's image formats (TIFF through the image
// formats plug-ins). 16-bit and float storage keeps 16 bits a channel where
// the format has them (PNG, TIFF); JPEG and BMP take 8 bits. The alpha of
// the storages that keep one goes into PNG and TIFF (straight, not
// premultiplied); JPEG and BMP are written opaque.
#include "image_writer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace {

// Gives null for a format not listed, which encodeWithQt turns into an empty result.
const char* qtFormatName(ImageWriter::Format format)
{
    switch (format) {
    case ImageWriter::Format::Png: return "png";
    case ImageWriter::Format::Jpeg: return "jpeg";
    case ImageWriter::Format::Bmp: return "bmp";
    case ImageWriter::Format::Tiff: return "tiff";
    default: return nullptr;
    }
}

// Works by exclusion: a type not named here counts as deep, so a new 8-bit type would have to be
// added.
bool deepStorage(int type) { return type != BMM_GRAY_8 && type != BMM_TRUE_32 && type != BMM_TRUE_16; }

// Copies the storage row by row through 16-bit colours. The image format chosen here and the
// branch that writes each pixel must agree, because the branches write raw memory in that layout.
// Grey images ignore alpha.
QImage toImage(const BitmapStorage& storage, bool sixteenBits, bool alpha)
{
    const int width = storage.Width();
    const int height = storage.Height();
    const bool grey = ImageWriter::isGrey(storage.Type());
    QImage::Format format = grey ? (sixteenBits ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                 : (sixteenBits ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                                : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    QImage image(width, height, format);
    // The image is null when its memory cannot be had; the caller tests for this again.
    if (image.isNull()) {
        return image;
    }
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        storage.GetPixels(0, y, width, row.data());
        // Asked for on each row because QImage pads its lines to 4 bytes: 5 pixels of RGB888 fill
        // 15 bytes of a 16-byte line.
        uchar* line = image.scanLine(y);
        for (std::size_t x = 0; x < row.size(); ++x) {
            const BMM_Color_64& p = row[x];
            if (grey && sixteenBits) {
                // Grey output takes the red channel alone.
                reinterpret_cast<quint16*>(line)[x] = p.r;
            } else if (grey) {
                // Keeps the high byte, so 0xABCD becomes 0xAB.
                line[x] = static_cast<uchar>(p.r >> 8);
            } else if (sixteenBits) {
                // The RGBX64 format requires its unused fourth channel to be opaque, hence 0xFFFF.
                reinterpret_cast<QRgba64*>(line)[x] = QRgba64::fromRgba64(p.r, p.g, p.b, alpha ? p.a : 0xFFFF);
            } else if (alpha) {
                // RGBA8888 is defined by byte order, so writing single bytes gives the same result
                // on any processor.
                line[4 * x] = static_cast<uchar>(p.r >> 8);
                line[4 * x + 1] = static_cast<uchar>(p.g >> 8);
                line[4 * x + 2] = static_cast<uchar>(p.b >> 8);
                line[4 * x + 3] = static_cast<uchar>(p.a >> 8);
            } else {
                line[3 * x] = static_cast<uchar>(p.r >> 8);
                line[3 * x + 1] = static_cast<uchar>(p.g >> 8);
                line[3 * x + 2] = static_cast<uchar>(p.b >> 8);
            }
        }
    }
    return image;
}

} // namespace

// Encodes into memory and returns the bytes of the finished file. An unsupported format, an empty
// bitmap, an image that could not be made and a failed write all give an empty vector.
std::vector<BYTE> ImageWriter::encodeWithQt(const BitmapStorage& storage, Format format)
{
    const char* name = qtFormatName(format);
    if (name == nullptr || storage.Width() <= 0 || storage.Height() <= 0) {
        return {};
    }
    const bool sixteenBits = deepStorage(storage.Type()) && (format == Format::Png || format == Format::Tiff);
    const bool alpha = ImageWriter::keepsAlpha(storage.Type()) && (format == Format::Png || format == Format::Tiff);
    QImage image = toImage(storage, sixteenBits, alpha);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, name);
    if (format == Format::Jpeg) {
        // On Qt's scale of 0 to 100. The other formats keep the defaults of their writers.
        writer.setQuality(95);
    }
    if (image.isNull() || !writer.write(image)) {
        return {};
    }
    // Only refers to the buffer's data, which ends with this function, so the bytes are copied
    // out.
    const QByteArray& bytes = buffer.data();
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}
