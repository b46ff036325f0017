// The host's colour pipeline: the colour space assigned to a file that is
// read in, chosen by the file-input rules from the file name's extension,
// and the colour space for non-colour data. The defaults: ".hdr" and ".exr"
// files are "scene-linear Rec.709-sRGB", any other file "sRGB", data "Raw".
// Rules can be replaced; the first rule whose extension matches (ignoring
// case) wins.
#pragma once

#include "../strclass.h"

#include <utility>
#include <vector>

namespace MaxSDK::ColorManagement {

class MAXSDK_API IColorPipelineMgr {
public:
    static IColorPipelineMgr* GetInstance();
    MSTR GetFileInputColorSpace(const MCHAR* fileName) const;
    MSTR GetDataColorSpace() const { return dataColorSpace_; }

    void SetFileInputRules(std::vector<std::pair<MSTR, MSTR>> extensionToColorSpace, const MSTR& otherFiles);
    void SetDataColorSpace(const MSTR& colorSpace) { dataColorSpace_ = colorSpace; }
    void ResetRules();

private:
    IColorPipelineMgr() { ResetRules(); }
    std::vector<std::pair<MSTR, MSTR>> rules_;
    MSTR otherFiles_;
    MSTR dataColorSpace_;
};

} // namespace MaxSDK::ColorManagement
