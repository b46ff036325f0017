// The host's asset manager: asset users by file name and type, and by id.
#pragma once

#include "AssetUser.h"

#include <vector>

namespace MaxSDK::AssetManagement {

class MAXSDK_API IAssetManager {
public:
    static IAssetManager* GetInstance();
    // The asset of that file and type, made on first request; an empty file
    // name gives an asset user with the invalid id.
    AssetUser GetAsset(const MSTR& fileName, AssetType type);
    AssetUser GetAsset(AssetId id) const;
    int AssetCount() const { return static_cast<int>(assets_.size()); }

private:
    std::vector<AssetUser> assets_;
};

} // namespace MaxSDK::AssetManagement
