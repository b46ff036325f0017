// The host's user-interface colour manager: a COLORREF per colour id. The
// host driver (or a test) sets colours; an id never set answers a mid grey.
#pragma once

#include "maxtypes.h"

#include <map>

class MAXSDK_API IColorManager {
public:
    COLORREF GetColor(int id, int mode = 0) const;
    void SetColor(int id, COLORREF color);
    void ResetColors() { colors_.clear(); }

private:
    std::map<int, COLORREF> colors_;
};

MAXSDK_API IColorManager* GetColorManager();
