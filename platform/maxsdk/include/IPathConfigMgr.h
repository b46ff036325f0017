// The host's path configuration manager: the current project folder (empty
// until the host driver sets one) and the record of input assets reported by
// scene objects.
#pragma once

#include "AssetManagement/AssetUser.h"
#include "Path.h"

#include <vector>

namespace MaxSDK::AssetManagement {
class AssetEnumCallback;
}

class MAXSDK_API IPathConfigMgr {
public:
    static IPathConfigMgr* GetPathConfigMgr();

    MaxSDK::Util::Path GetCurrentProjectFolder() const { return projectFolder_; }
    // The host broadcasts the project-folder notification after a change.
    bool SetCurrentProjectFolder(const MaxSDK::Util::Path& folder);
    // Records the asset and reports it to the callback when one is given.
    void RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset,
                          MaxSDK::AssetManagement::AssetEnumCallback& callback, DWORD flags);
    void RecordInputAsset(const MaxSDK::AssetManagement::AssetUser& asset);
    const std::vector<MaxSDK::AssetManagement::AssetUser>& RecordedInputAssets() const { return recorded_; }
    void ClearRecordedInputAssets() { recorded_.clear(); }

private:
    MaxSDK::Util::Path projectFolder_;
    std::vector<MaxSDK::AssetManagement::AssetUser> recorded_;
};
