// Baking: the images the output texture maps of a graph texture map hold,
// written as ordinary image files into a folder. Nothing is rendered here.
#include "plugin/core/output_cache.h"

#include "plugin/nodes/graph_node.h"
#include "plugin/nodes/output_node.h"

#include <bitmap.h>
#include <maxexceptions.h>
#include <windows.h>

#include <algorithm>
#include <array>

namespace Zel::Max {

namespace {

// Each entry includes its dot because GetBakeFilePath appends the extension exactly as given.
constexpr std::array<const MCHAR*, 6> kBakeExtensions = {u".BMP", u".PNG", u".JPG", u".EXR", u".TGA", u".TIFF"};

bool IsBakeExtension(const MSTR& extension)
{
    return std::any_of(kBakeExtensions.begin(), kBakeExtensions.end(),
                       [&](const MCHAR* allowed) { return extension == MSTR(allowed); });
}

// An existing folder: a plain file would let every write fail unseen.
bool IsFolder(const MSTR& path)
{
    const DWORD attributes = GetFileAttributesW(path.data());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

// Turns both kinds of slash into hyphens, so that a name such as "Wood/Oak" becomes "Wood-Oak" and
// does not point into a subfolder. Other characters stay as they are.
MSTR ReplacePathSeparators(const MSTR& text)
{
    std::u16string replaced(text.str());
    std::replace_if(replaced.begin(), replaced.end(), [](char16_t c) { return c == u'/' || c == u'\\'; }, u'-');
    return MSTR(replaced);
}

// Both arguments are checked before the first map is handled, so a bad folder or extension throws
// without any file having been written. Null entries in the node's output list are skipped.
void OutputCache::BakeAllQuintariaOutputs(Nodes::GraphNode& node, const MSTR& folder, const MSTR& extension) const
{
    if (!IsFolder(folder)) {
        throw MAXException(u"Function: BakeAllQuintariaOutputs - Invalid Filepath passed to BakeAllQuintariaOutputs", 0);
    }
    if (!IsBakeExtension(extension)) {
        throw MAXException(u"Function: BakeAllQuintariaOutputs - Invalid Image Extension type passed to "
                           u"BakeAllQuintariaOutputs - Options are .PNG | .JPG | .BMP | .EXR | .TGA | .TIFF",
                           0);
    }
    for (Nodes::OutputNode* map : node.GetOutputNodes()) {
        if (map != nullptr) {
            WriteOutputBitmap(*map, folder, extension);
        }
    }
}

// Besides building the text, this asks for the folder to be created; the result is ignored because
// the call also fails when the folder already exists. Folder "out", node "Wood/Oak", label "Base"
// and ".PNG" give "out\Wood-Oak_Base.PNG". A map without a graph node gets an empty node name, so
// its file name starts with the underscore.
MSTR OutputCache::GetBakeFilePath(const MSTR& folder, const Nodes::OutputNode& map, const MSTR& extension) const
{
    CreateDirectoryW(folder.data(), nullptr);
    const Nodes::GraphNode* node = map.GetGraphNode();
    const MSTR nodeName = ReplacePathSeparators(node != nullptr ? node->GetName() : MSTR());
    const MSTR outputLabel = ReplacePathSeparators(map.GetOutputLabel());
    return folder + MSTR(u"\\") + nodeName + MSTR(u"_") + outputLabel + extension;
}

void OutputCache::WriteOutputBitmap(Nodes::OutputNode& map, const MSTR& folder, const MSTR& extension) const
{
    Bitmap* bitmap = map.GetBitmap(0);
    // A map that holds no image yet is passed over without an error.
    if (bitmap == nullptr) {
        return;
    }
    // This is a copy, so setting the file name below leaves the info in the bitmap's own storage
    // unchanged.
    BitmapInfo info = bitmap->Storage() != nullptr ? bitmap->Storage()->bi : BitmapInfo();
    const MSTR path = GetBakeFilePath(folder, map, extension);
    // The name must be set before the output is opened, since the info tells the bitmap which file
    // to write.
    info.SetName(path.data());
    if (bitmap->OpenOutput(&info) == BMMRES_SUCCESS) {
        bitmap->Write(&info, BMM_SINGLEFRAME);
    }
    bitmap->Close(&info, 0);
}

} // namespace Zel::Max
