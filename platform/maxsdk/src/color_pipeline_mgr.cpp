/*
 * Names the colour space of an input file from its file name. GetFileInputColorSpace tries the
 * rules in order, and SetFileInputRules or ResetRules replaces them together with the answer for
 * other files. The one shared manager holds this state.
 */
#include <ColorManagement/IColorPipelineMgr.h>

namespace MaxSDK::ColorManagement {
namespace {

// Folds only the ASCII letters A to Z; other characters must match exactly.
char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool endsWithIgnoringCase(const std::u16string& text, const std::u16string& tail)
{
    if (tail.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (folded(text[text.size() - tail.size() + i]) != folded(tail[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

IColorPipelineMgr* IColorPipelineMgr::GetInstance()
{
    static IColorPipelineMgr manager;
    return &manager;
}

MSTR IColorPipelineMgr::GetFileInputColorSpace(const MCHAR* fileName) const
{
    std::u16string name = fileName != nullptr ? fileName : u"";
    // The first match wins, so a longer ending must stand before a shorter one it ends with.
    for (const auto& [extension, colorSpace] : rules_) {
        if (endsWithIgnoringCase(name, extension.str())) {
            return colorSpace;
        }
    }
    return otherFiles_;
}

void IColorPipelineMgr::SetFileInputRules(std::vector<std::pair<MSTR, MSTR>> extensionToColorSpace, const MSTR& otherFiles)
{
    rules_ = std::move(extensionToColorSpace);
    otherFiles_ = otherFiles;
}

void IColorPipelineMgr::ResetRules()
{
    rules_ = {{MSTR(u".hdr"), MSTR(u"scene-linear Rec.709-sRGB")}, {MSTR(u".exr"), MSTR(u"scene-linear Rec.709-sRGB")}};
    otherFiles_ = MSTR(u"sRGB");
    dataColorSpace_ = MSTR(u"Raw");
}

} // namespace MaxSDK::ColorManagement
