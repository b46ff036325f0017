#include <iColorMan.h>

COLORREF IColorManager::GetColor(int id, int) const
{
    auto found = colors_.find(id);
    return found != colors_.end() ? found->second : RGB(128, 128, 128);
}

void IColorManager::SetColor(int id, COLORREF color) { colors_[id] = color; }

IColorManager* GetColorManager()
{
    static IColorManager manager;
    return &manager;
}
