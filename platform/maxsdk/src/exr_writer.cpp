// EXR through the OpenEXR library: a single-part scanline file, ZIP
// compression (which every OpenEXR reader takes), channel "Y" for the grey
// storage types, "R", "G" and "B" for BMM_TRUE_16, and "R", "G", "B" and "A"
// for the colour storages that keep alpha. Float and 16-bit storages are
// written as 32-bit float channels, so values outside [0, 1] and every
// 16-bit step survive; the storages of at most 8 bits a channel as half
// channels, whose 11-bit precision holds each of their steps. The
// file is encoded in memory, so the caller writes it like any other format.
#include "image_writer.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <half.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// An OpenEXR output stream into a growing byte vector.
class MemoryStream : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("memory") {}
    void write(const char c[], int n) override
    {
        const std::size_t end = position_ + static_cast<std::size_t>(n);
        if (bytes.size() < end) {
            bytes.resize(end);
        }
        std::memcpy(bytes.data() + position_, c, static_cast<std::size_t>(n));
        position_ = end;
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override { position_ = static_cast<std::size_t>(pos); }

    std::vector<BYTE> bytes;

private:
    std::size_t position_ = 0;
};

// One channel's pixels, in the pixel type the file stores.
template <class T>
std::vector<T> channelValues(const std::vector<BMM_Color_fl>& pixels, float BMM_Color_fl::*component)
{
    std::vector<T> values(pixels.size());
    std::transform(pixels.begin(), pixels.end(), values.begin(),
                   [component](const BMM_Color_fl& p) { return T(p.*component); });
    return values;
}

template <class T>
std::vector<BYTE> encode(const BitmapStorage& storage, Imf::PixelType pixelType)
{
    const int width = storage.Width();
    const int height = storage.Height();
    std::vector<BMM_Color_fl> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        storage.GetPixels(0, y, width, pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    struct Channel {
        const char* name;
        float BMM_Color_fl::*component;
    };
    std::vector<Channel> channels;
    if (ImageWriter::isGrey(storage.Type())) {
        channels = {{"Y", &BMM_Color_fl::r}};
    } else {
        channels = {{"R", &BMM_Color_fl::r}, {"G", &BMM_Color_fl::g}, {"B", &BMM_Color_fl::b}};
        if (ImageWriter::keepsAlpha(storage.Type())) {
            channels.push_back({"A", &BMM_Color_fl::a});
        }
    }
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    Imf::FrameBuffer frame;
    std::vector<std::vector<T>> planes;
    planes.reserve(channels.size());
    for (const Channel& channel : channels) {
        header.channels().insert(channel.name, Imf::Channel(pixelType));
        planes.push_back(channelValues<T>(pixels, channel.component));
        frame.insert(channel.name, Imf::Slice(pixelType, reinterpret_cast<char*>(planes.back().data()), sizeof(T),
                                              sizeof(T) * static_cast<std::size_t>(width)));
    }
    MemoryStream stream;
    {
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    return std::move(stream.bytes);
}

// Storage types of at most 8 bits a channel.
bool halfEnough(int storageType)
{
    return storageType == BMM_GRAY_8 || storageType == BMM_TRUE_16 || storageType == BMM_TRUE_32;
}

} // namespace

std::vector<BYTE> ImageWriter::encodeExr(const BitmapStorage& storage)
{
    if (storage.Width() <= 0 || storage.Height() <= 0) {
        return {};
    }
    try {
        return halfEnough(storage.Type()) ? encode<half>(storage, Imf::HALF) : encode<float>(storage, Imf::FLOAT);
    } catch (const std::exception&) {
        return {};
    }
}
