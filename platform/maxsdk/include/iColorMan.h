// The host's user-interface colour manager: a COLORREF per colour id. The
// host driver (or a test) sets colours; an id never set answers the host's
// dark theme for the background (113), slider border (112) and handle (116)
// and swatch border (32), and a mid grey for any other id.
#pragma once

#include "maxtypes.h"

#include <map>

class MAXSDK_API IColorManager {
public:
    COLORREF GetColor(int id, int mode = 0) const;
    void SetColor(int id, COLORREF color);
    // Back to the theme.
    void ResetColors() { colors_.clear(); }

private:
    std::map<int, COLORREF> colors_;
};

MAXSDK_API IColorManager* GetColorManager();
