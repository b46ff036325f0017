// The output cache file reader: the input is a cache file's bytes; a file the
// reader accepts is copied, through the storage's memory and through
// PutPixels, into a bitmap of the storage type of every output format, as
// an output texture map copies it into its own bitmap whatever format the
// file says. A file of the output's own format must be copied; a file of
// another layout must be refused or read only within its pixels.
#include "plugin/core/output_cache.h"
#include "plugin/nodes/render_result_copy.h"

#include <bitmap.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Engine pixel formats an output may have, one for each storage type and
// grey depth (bit 0x20 maps as without it).
constexpr std::uint32_t kOutputFormats[] = {0x00, 0x0C, 0x10, 0x1C, 0x40, 0x4C, 0x50, 0x5C};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zel::Max::OutputCacheRecord record;
    if (!Zel::Max::DecodeOutputCacheFile(data, size, record)) {
        return 0;
    }
    for (std::uint32_t outputFormat : kOutputFormats) {
        const int type = Zel::Max::Nodes::EngineFormatToBitmapType(outputFormat);
        if (type == BMM_NO_TYPE) {
            continue;
        }
        BitmapInfo info;
        info.SetType(type);
        info.SetWidth(record.texture.width);
        info.SetHeight(record.texture.height);
        for (bool direct : {true, false}) {
            BitmapControl::SetDirectStorageAccess(direct);
            Bitmap* bitmap = TheManager->Create(&info);
            if (bitmap == nullptr) {
                continue;
            }
            const bool copied =
                Zel::Max::Nodes::CopyTextureToBitmap(*bitmap, record.texture, (outputFormat & 0x10u) != 0);
            bitmap->DeleteThis();
            if (outputFormat == record.texture.pixelFormat && !copied) {
                std::abort(); // a file of the output's own format refused
            }
        }
    }
    return 0;
}
