// Test support: an EXR file read back through OpenEXR, every channel as
// floats, with the pixel type and compression the file declares.
#pragma once

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ExrImage {
    int width = 0;
    int height = 0;
    Imf::Compression compression = Imf::NO_COMPRESSION;
    // Channel name to its pixel type and its values, rows from the top.
    std::map<std::string, Imf::PixelType> types;
    std::map<std::string, std::vector<float>> channels;
};

inline ExrImage readExr(const std::filesystem::path& file)
{
    Imf::InputFile input(file.string().c_str());
    const Imath::Box2i window = input.header().dataWindow();
    ExrImage image;
    image.width = window.max.x - window.min.x + 1;
    image.height = window.max.y - window.min.y + 1;
    image.compression = input.header().compression();
    Imf::FrameBuffer frame;
    for (auto it = input.header().channels().begin(); it != input.header().channels().end(); ++it) {
        image.types[it.name()] = it.channel().type;
        std::vector<float>& values = image.channels[it.name()];
        values.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
        char* origin = reinterpret_cast<char*>(values.data()) -
                       (static_cast<std::ptrdiff_t>(window.min.x) + static_cast<std::ptrdiff_t>(window.min.y) * image.width) *
                           static_cast<std::ptrdiff_t>(sizeof(float));
        frame.insert(it.name(), Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * static_cast<std::size_t>(image.width)));
    }
    input.setFrameBuffer(frame);
    input.readPixels(window.min.y, window.max.y);
    return image;
}
