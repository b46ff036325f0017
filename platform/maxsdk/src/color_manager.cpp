#include <iColorMan.h>

namespace {

// The colours of a dark host theme for the ids the plug-in's style sheets
// read: a slider's handle stands out from its background.
COLORREF ThemeColor(int id)
{
    switch (id) {
    case 32: return RGB(30, 30, 30);    // colour swatch border
    case 112: return RGB(40, 40, 40);   // slider border
    case 113: return RGB(68, 68, 68);   // background
    case 116: return RGB(190, 190, 190); // slider handle
    default: return RGB(128, 128, 128);
    }
}

} // namespace

COLORREF IColorManager::GetColor(int id, int) const
{
    auto found = colors_.find(id);
    return found != colors_.end() ? found->second : ThemeColor(id);
}

void IColorManager::SetColor(int id, COLORREF color) { colors_[id] = color; }

IColorManager* GetColorManager()
{
    static IColorManager manager;
    return &manager;
}
