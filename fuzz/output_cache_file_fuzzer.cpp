// The output cache file reader: the input is a cache file's bytes; a file the
// reader accepts is copied into a bitmap of the storage type its format maps
// to, through the storage's memory and through PutPixels.
#include "plugin/core/output_cache.h"
#include "plugin/nodes/render_result_copy.h"

#include <bitmap.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Zel::Max::OutputCacheRecord record;
    if (!Zel::Max::DecodeOutputCacheFile(data, size, record)) {
        return 0;
    }
    BitmapInfo info;
    info.SetType(Zel::Max::Nodes::EngineFormatToBitmapType(record.texture.pixelFormat));
    info.SetWidth(record.texture.width);
    info.SetHeight(record.texture.height);
    for (bool direct : {true, false}) {
        BitmapControl::SetDirectStorageAccess(direct);
        if (Bitmap* bitmap = TheManager->Create(&info)) {
            Zel::Max::Nodes::CopyTextureToBitmap(*bitmap, record.texture, (record.texture.pixelFormat & 0x10u) != 0);
            bitmap->DeleteThis();
        }
    }
    return 0;
}
